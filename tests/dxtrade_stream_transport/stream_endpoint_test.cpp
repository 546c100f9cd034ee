/*
 * Checks how the URL of the web root becomes what a WebSocket connection needs: the ws or wss URL,
 * the request target, the Host header, and the host and port to connect to. Table rows go through
 * stream_endpoint and are compared field by field, with the connector path and query held in one
 * shared constant. Input that cannot be used comes back as an error text. The last test goes
 * through connect_stream, which puts its own prefix before such a text.
 */
#include "core/dxtrade/stream/stream_endpoint.hpp"

#include <gtest/gtest.h>

#include "core/dxtrade/stream/stream_connection.hpp"

namespace corvdesk::dxtrade {
namespace {

// The content type is percent-encoded and stands for "text/x-gwt-rpc; charset=UTF-8", with the
// plus sign as the space.
constexpr std::string_view kQuery =
    "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
    "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
    "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true"
    "&sessionState=dx-new&guest-mode=false";

// Rows fill these fields by position, so a new field belongs at the end, with a default, or the
// values of existing rows would shift.
struct EndpointCase {
    std::string base_url;
    bool secure;
    std::string url_base;
    std::string host_header;
    std::string connect_host;
    std::string port;
    std::string path_prefix = {};  // of the web root, kept in the request target

    // GoogleTest finds this by the argument's type and names a failing row by its URL; without it
    // the row would be printed as raw bytes.
    friend void PrintTo(const EndpointCase& c, std::ostream* os) { *os << c.base_url; }
};

class StreamEndpointTable : public testing::TestWithParam<EndpointCase> {};

TEST_P(StreamEndpointTable, DerivesUrlHostAndPortFromTheWebRoot) {
    const EndpointCase& c = GetParam();
    auto endpoint = stream_endpoint(c.base_url);
    ASSERT_TRUE(endpoint) << endpoint.error();
    EXPECT_EQ(endpoint->secure, c.secure);
    EXPECT_EQ(endpoint->url, c.url_base + std::string(kQuery));
    EXPECT_EQ(endpoint->target, c.path_prefix + std::string(kQuery));
    // The request target is exactly the path and query of the URL the trace shows.
    EXPECT_TRUE(endpoint->url.ends_with(endpoint->target)) << endpoint->url;
    EXPECT_EQ(endpoint->host_header, c.host_header);
    EXPECT_EQ(endpoint->connect_host, c.connect_host);
    EXPECT_EQ(endpoint->port, c.port);
}

// The rows differ in what the port and path do. An https root without a port connects to 443 and
// leaves it out of the Host header, while an explicit 8080 appears in both. A path such as /web
// goes into the URL and target but not into Host. For [::1]:8443 the Host header keeps the
// brackets, and the host to connect to is the bare ::1.
INSTANTIATE_TEST_SUITE_P(
    Schemes, StreamEndpointTable,
    testing::Values(
        EndpointCase{"https://trade.example.com", true, "wss://trade.example.com",
                     "trade.example.com", "trade.example.com", "443"},
        EndpointCase{"http://trade.example.com:8080", false, "ws://trade.example.com:8080",
                     "trade.example.com:8080", "trade.example.com", "8080"},
        EndpointCase{"http://127.0.0.1:5000/web", false, "ws://127.0.0.1:5000/web",
                     "127.0.0.1:5000", "127.0.0.1", "5000", "/web"},
        EndpointCase{"https://trade.example.com/dx/api-v2", true,
                     "wss://trade.example.com/dx/api-v2", "trade.example.com", "trade.example.com",
                     "443", "/dx/api-v2"},
        EndpointCase{"https://[::1]:8443", true, "wss://[::1]:8443", "[::1]:8443", "::1", "8443"}));

TEST(StreamEndpoint, RefusesWhatCannotBeConnectedTo) {
    EXPECT_EQ(stream_endpoint("trade.example.com").error(), "URL has no scheme");
    EXPECT_EQ(stream_endpoint("ftp://trade.example.com").error(), "unsupported URL scheme");
    EXPECT_EQ(stream_endpoint("https://").error(), "URL has no host");
    // The port has to be a number as a whole; 80a is refused, not read as 80.
    EXPECT_EQ(stream_endpoint("http://host:80a").error(), "malformed port");
}

TEST(ConnectStream, ARequestThatCannotBeBuiltFailsBeforeAnyConnection) {
    // Port 9 on loopback: nothing may be contacted for a request that cannot be built.
    auto result = connect_stream("http://127.0.0.1:9", "a=1\r\nX-Injected: yes");
    // A line break inside the cookie would end that header and turn the rest into a header of its
    // own, so the value is refused.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, BrokerError::Kind::WebSocketError);
    EXPECT_EQ(result.error().message,
              "Failed to build WS request: invalid value for header Cookie");

    auto no_scheme = connect_stream("127.0.0.1:9", "");
    ASSERT_FALSE(no_scheme);
    EXPECT_EQ(no_scheme.error().message, "Failed to build WS request: URL has no scheme");
}

}  // namespace
}  // namespace corvdesk::dxtrade
