// One TCP connection with its own I/O thread: bytes in through a callback, bytes out with a
// bounded wait. Plain header on purpose: Boost.Asio stays inside tcp_link.cpp.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvdesk::ibkr::tws {

// How the connection ended when the peer or the network ended it.
struct LinkEnd {
    bool closed_by_peer = false;  // an orderly end of stream
    std::string text;  // "connection closed by the server", "connection reset by peer", ...
};

struct LinkHandlers {
    // Called on the I/O thread with every chunk received; returning false drops the connection
    // without calling on_end (the receiver already knows why).
    std::function<bool(std::string_view)> on_bytes;
    // Called once on the I/O thread when the peer or the network ends the connection.
    std::function<void(const LinkEnd&)> on_end;
};

// Turns a host name into address texts ("127.0.0.1", "::1"); the system's resolver by default.
using NameLookup =
    std::function<std::expected<std::vector<std::string>, std::string>(const std::string& host)>;

class TcpLink {
  public:
    class Impl;

    // Opens TCP to host:port within `timeout`, the name lookup included: a lookup that hangs
    // (it cannot be interrupted) is left to finish on its own thread. The error is the system's
    // own text ("Connection refused", ...) or a time-out, prefixed with the address.
    static std::expected<std::unique_ptr<TcpLink>, std::string> open(
        const std::string& host, unsigned short port, std::chrono::milliseconds timeout,
        NameLookup lookup = {});

    explicit TcpLink(std::unique_ptr<Impl> impl);
    ~TcpLink();
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    // Starts reading on the I/O thread. Call once, before send.
    void start(LinkHandlers handlers);
    // Returns once every byte is written, the connection failed, or `timeout` passed (a peer that
    // stops reading cannot hold the caller; the connection is then dropped).
    std::expected<void, std::string> send(std::string bytes, std::chrono::milliseconds timeout);
    // Closes the socket and joins the I/O thread; no handler runs after it returns. Not to be
    // called from a handler.
    void close();

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvdesk::ibkr::tws
