// Where the stream connects to and what its handshake names, derived from the web root.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace corvdesk::dxtrade {

struct StreamEndpoint {
    bool secure = false;       // wss: TLS over TCP
    std::string url;           // the full handshake URL
    std::string host_header;   // "host" or "host:port", as in the web root
    std::string connect_host;  // host name or address, without brackets or port
    std::string port;          // explicit port, else 443 / 80
    std::string target;        // path and query of `url`: the web root's path, then the connector
};

// The error is the cause text for "Failed to build WS request: {}".
std::expected<StreamEndpoint, std::string> stream_endpoint(std::string_view base_url);

}  // namespace corvdesk::dxtrade
