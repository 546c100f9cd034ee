/*
 * Derives everything the stream needs to connect and shake hands from the web root's URL.
 * `stream_url` swaps the scheme and appends the connector path; `stream_endpoint` calls it, then
 * splits the original URL into host header, request target, connect host and port, and returns the
 * first problem it finds as an error text.
 */
#include "core/dxtrade/stream/stream_endpoint.hpp"

#include <algorithm>

#include "core/dxtrade/stream/stream_connection.hpp"

namespace corvdesk::dxtrade {

namespace {

// The browser client always opens with tracking id 0; the back end assigns the real one.
constexpr std::string_view kConnectorTarget =
    "/client/connector?X-Atmosphere-tracking-id=0"
    "&X-Atmosphere-Framework=2.3.2-javascript&X-Atmosphere-Transport=websocket"
    "&X-Atmosphere-TrackMessageSize=true&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8"
    "&X-atmo-protocol=true&sessionState=dx-new&guest-mode=false";

// `from` must not be empty, or the search would match at each position and never end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Steps past the inserted text so that it is not searched again.
        pos += to.size();
    }
    return text;
}

// False for empty text, so the caller tests for a missing port first.
bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string stream_url(std::string_view base_url) {
    std::string base = replace_all(std::string(base_url), "https://", "wss://");
    base = replace_all(std::move(base), "http://", "ws://");
    return base + std::string(kConnectorTarget);
}

std::expected<StreamEndpoint, std::string> stream_endpoint(std::string_view base_url) {
    StreamEndpoint endpoint;
    endpoint.url = stream_url(base_url);

    const std::size_t scheme_end = base_url.find("://");
    if (scheme_end == std::string_view::npos) return std::unexpected("URL has no scheme");
    const std::string_view rest = base_url.substr(scheme_end + 3);
    // Without a slash `find` gives npos, and the minimum turns that into the end of the text, so
    // the path is empty.
    const std::size_t path_start = std::min(rest.find('/'), rest.size());
    endpoint.host_header = std::string(rest.substr(0, path_start));
    // The request asks for what the URL names: a back end served under a path prefix keeps it.
    endpoint.target = std::string(rest.substr(path_start)) + std::string(kConnectorTarget);

    // Tests the rewritten URL, so http and ws share one branch and https and wss the other.
    if (endpoint.url.starts_with("wss://")) {
        endpoint.secure = true;
    } else if (!endpoint.url.starts_with("ws://")) {
        return std::unexpected("unsupported URL scheme");
    }

    std::string_view authority = endpoint.host_header;
    // User info ends at the last '@' and is no part of the name to connect to.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view port;
    // An IPv6 address has colons of its own, so its brackets mark where it ends: "[::1]:8080"
    // gives "::1" and "8080".
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::unexpected("malformed host");
        endpoint.connect_host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (after.starts_with(':'))
            port = after.substr(1);
        else if (!after.empty())
            return std::unexpected("malformed host");
    } else {
        const std::size_t colon = authority.rfind(':');
        endpoint.connect_host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    if (endpoint.connect_host.empty()) return std::unexpected("URL has no host");
    if (!port.empty() && !all_digits(port)) return std::unexpected("malformed port");
    // A bare trailing colon, as in "host:", leaves the port empty and also gets the scheme's
    // default.
    endpoint.port = port.empty() ? (endpoint.secure ? "443" : "80") : std::string(port);
    return endpoint;
}

}  // namespace corvdesk::dxtrade
