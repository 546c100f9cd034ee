/*
 * Checks that an address splits into host and port, with the brackets of an IPv6 host removed, and
 * that malformed text gives an error that says so.
 */
#include "core/ibkr/tws/gateway_address.hpp"

#include <gtest/gtest.h>

namespace corvdesk::ibkr::tws {
namespace {

TEST(TwsGatewayAddress, HostAndPort) {
    struct Case {
        const char* text;
        const char* host;
        unsigned short port;
    };
    for (const Case& c : {Case{"127.0.0.1:4002", "127.0.0.1", 4002},
                          Case{"localhost:7497", "localhost", 7497},
                          Case{"[::1]:4001", "::1", 4001}}) {
        const auto parsed = parse_gateway_address(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port, c.port);
    }
    // Ports 0 and 65536 lie just outside the accepted range, and an IPv6 host without brackets is
    // refused, since its own colons would hide where the port starts.
    for (const char* bad : {"", "127.0.0.1", ":4002", "host:", "host:0", "host:65536", "host:40x2",
                            "host: 4002", "::1:4002", "[]:4002", "[::1:4002"}) {
        const auto parsed = parse_gateway_address(bad);
        ASSERT_FALSE(parsed.has_value()) << bad;
        EXPECT_NE(parsed.error().find("invalid gateway address"), std::string::npos);
    }
}

}  // namespace
}  // namespace corvdesk::ibkr::tws
