// The HTTP client of one DXtrade session: browser identity, deadlines, redirects, content
// decoding and verified TLS. The transfer library stays inside http_client.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/dxtrade/http/http_types.hpp"
#include "core/dxtrade/http/trust_store.hpp"

namespace corvdesk::dxtrade {

inline constexpr std::chrono::milliseconds kRequestTimeLimit{30'000};
inline constexpr std::chrono::milliseconds kConnectTimeout{30'000};
inline constexpr long kMaxRedirects = 5;
inline constexpr std::size_t kReplyBodyLimit = 10 * 1024 * 1024;

struct HttpClientSettings {
    std::chrono::milliseconds time_limit = kRequestTimeLimit;  // one transfer, start to last byte
    std::chrono::milliseconds connect_timeout = kConnectTimeout;
    long max_redirects = kMaxRedirects;
    std::size_t body_limit = kReplyBodyLimit;  // decoded bytes
};

struct HttpRequest {
    std::string_view method;  // "GET", "POST", "PUT" or "DELETE"
    std::string_view url;
    const HeaderList& headers;  // set in this order; an empty value is still sent
    std::string_view body;      // sent for POST and PUT only (possibly empty)
};

// What came back, before any judgement of the body text.
struct RawReply {
    std::uint16_t status = 0;
    HeaderList headers;  // lower-case names, last hop only
    std::string body;    // decoded bytes
    bool body_complete = false;
    std::string final_url;
};

// How far a connection to a URL's server got without sending a request: the name resolved, TCP
// connected, and for https the TLS session set up with the certificate checked.
struct ConnectionProbe {
    enum class Stage { Url, Resolve, Connect, Tls, Done };
    Stage failed_at = Stage::Done;  // Done: every stage held
    std::string error;              // why it stopped, in the transfer library's words
    std::string address;            // the address connected to, once connected
    long port = 0;
    bool https = false;
};

// Keeps its connection: every request of one client (and of its copies) goes through one kept
// transfer, so a run pays for one TCP connection, one TLS handshake, one name lookup and one read
// of the CA store, as a browser does. Requests from several threads take turns on it.
class HttpClient {
  public:
    // Trusts the system's certificate authorities, or the file / folder named by SSL_CERT_FILE /
    // SSL_CERT_DIR when set (the same override OpenSSL honours elsewhere).
    explicit HttpClient(HttpClientSettings settings = {});

    // Follows at most `max_redirects` redirects, each only within the origin (scheme, host and
    // port) of the request's URL; a redirect elsewhere is a TransportError naming the refused
    // location, and nothing is sent there.
    std::expected<RawReply, TransportError> perform(const HttpRequest& request) const;

    // Connects to the URL's server as `perform` would (same trust, same connect time-out) and
    // closes again; nothing is sent over the connection. For https that is two connections: TCP
    // alone, then TCP and TLS.
    ConnectionProbe probe_connection(std::string_view url) const;

    const HttpClientSettings& settings() const { return settings_; }

    // The CA store of the client's first TLS connection, once one was made; empty before.
    SharedTrustStore trust_store() const;

  private:
    struct KeptTransfer;  // the library's handle and its lock, in http_client.cpp
    HttpClientSettings settings_;
    std::optional<std::string> ca_file_;
    std::optional<std::string> ca_dir_;
    std::shared_ptr<KeptTransfer> kept_;
};

}  // namespace corvdesk::dxtrade
