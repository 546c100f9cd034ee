// A local TLS server (openssl s_server) with a fresh self-signed certificate for "localhost", for
// tests of certificate checking. It answers the GET of one connection (or of `connections`) with
// a plain page, or with a reply of the test's own for the path "/page".
#pragma once

#include <optional>
#include <string>

#include "support/spawn.hpp"
#include "support/temp_dir.hpp"

namespace corvdesk::test {

class TlsPageServer {
  public:
    // Makes the certificate and starts the server; `ok()` tells whether it runs. With
    // `page_reply` (a whole HTTP/1.0 reply, CRLF line ends) that is the answer to "GET /page".
    explicit TlsPageServer(std::optional<std::string> page_reply = std::nullopt,
                           int connections = 1);
    TlsPageServer(const TlsPageServer&) = delete;
    TlsPageServer& operator=(const TlsPageServer&) = delete;

    bool ok() const { return port_ != 0; }
    const std::string& error() const { return error_; }
    unsigned short port() const { return port_; }
    // The certificate, which is also its own issuer: point SSL_CERT_FILE here to trust it.
    std::string cert_file() const { return (dir_ / "cert.pem").string(); }

  private:
    TempDir dir_;
    ServerChild server_;
    unsigned short port_ = 0;
    std::string error_;
};

}  // namespace corvdesk::test
