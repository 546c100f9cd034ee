// https and wss in front of the plain listener: each accepted connection gets its TLS handshake
// here and is then relayed, byte for byte, to a connection of its own to the plain side, so the
// routes and the stream serve both schemes alike.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "sim_context.hpp"
#include "tls_material.hpp"

namespace sim {

class TlsFront {
  public:
    // Loads the certificate and key; a key that does not match the certificate is an error.
    static std::expected<std::shared_ptr<TlsFront>, std::string> create(const TlsFiles& files);

    // Takes one accepted connection: the handshake (recorded as one "connection" line, resumed
    // or not, or with the handshake's error), then the relay to 127.0.0.1:`plain_port` until
    // either side ends. Runs on the caller's thread.
    void serve(boost::asio::ip::tcp::socket socket, unsigned short plain_port,
               SimContext& ctx) const;

    struct Impl;
    explicit TlsFront(std::unique_ptr<Impl> impl);
    ~TlsFront();

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
