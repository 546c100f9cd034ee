// The upgrade request exactly as the simulated back end receives it.
#include <gtest/gtest.h>

#include "core/dxtrade/stream/stream_connection.hpp"
#include "stream_scenarios.hpp"
#include "stream_sim.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk::dxtrade {
namespace {

using test::StreamSim;

// Compares the request with fixed text, so the order of the query parameters and of the headers
// counts as much as their values.
TEST(StreamHandshake, SendsTheBrowserHeadersInOrderWithAnEmptyCookieAndNoUserAgent) {
    StreamSim sim(test::stream_scenario({}));
    auto connection = connect_stream(sim.base_url(), "");
    ASSERT_TRUE(connection) << connection.error().message;

    // Waits until the simulator has recorded an upgrade; the size check then shows that connecting
    // once produced a single request.
    const auto upgrades = sim.wait_for_records("ws-upgrade", 1);
    ASSERT_EQ(upgrades.size(), 1u);
    const nlohmann::json& upgrade = upgrades.front();
    EXPECT_EQ(upgrade["method"], "GET");
    EXPECT_EQ(upgrade["path"], "/client/connector");
    EXPECT_EQ(upgrade["query"],
              "X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
              "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
              "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true"
              "&sessionState=dx-new&guest-mode=false");

    // Each header is recorded as a name and value pair, with the name at index 0 and the value at
    // index 1. Comparing the whole list fails on an extra header, such as a User-Agent, as well as
    // on a missing or moved one.
    std::vector<std::string> names;
    for (const auto& header : upgrade["headers"]) names.push_back(header[0]);
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "Cookie", "Origin", "Connection", "Upgrade",
                                               "Sec-WebSocket-Version", "Sec-WebSocket-Key"}));
    const auto& headers = upgrade["headers"];
    const std::string host = sim.base_url().substr(std::string("http://").size());
    EXPECT_EQ(headers[0][1], host);
    EXPECT_EQ(headers[1][1], "");
    EXPECT_EQ(headers[2][1], sim.base_url());
    EXPECT_EQ(headers[3][1], "Upgrade");
    EXPECT_EQ(headers[4][1], "websocket");
    EXPECT_EQ(headers[5][1], "13");
    // The protocol asks for a fresh random key on each connection, so only its length can be
    // checked: 16 bytes make 6 groups of up to 3, and each group becomes 4 characters.
    EXPECT_EQ(headers[6][1].get<std::string>().size(), 24u);  // 16 bytes in Base64
}

TEST(StreamHandshake, TracesBothSidesWithTheCookieMasked) {
    StreamSim sim(test::stream_scenario({}));
    std::string trace;
    {
        test::StderrCapture capture;
        auto connection = connect_stream(sim.base_url(), "SESSION=topsecret; other=hidden");
        ASSERT_TRUE(connection) << connection.error().message;
        // The text is taken while the capture is still active; the checks run after the block has
        // ended both the capture and the connection.
        trace = capture.text();
    }
    EXPECT_NE(trace.find("[wire/ws-handshake-tx] url=ws://"), std::string::npos) << trace;
    // The trace writes header names in lower case, unlike the request itself, where the name is
    // Host.
    EXPECT_NE(trace.find("headers=[host="), std::string::npos) << trace;
    EXPECT_NE(trace.find("[wire/ws-handshake] status=101 headers=["), std::string::npos) << trace;
    EXPECT_NE(trace.find("upgrade=websocket"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("topsecret"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("hidden"), std::string::npos) << trace;

    // Masking may touch the trace only. The server still has to receive the full cookie, which is
    // the second header, or the session would not be recognised.
    const auto upgrades = sim.wait_for_records("ws-upgrade", 1);
    ASSERT_EQ(upgrades.size(), 1u);
    EXPECT_EQ(upgrades.front()["headers"][1][1], "SESSION=topsecret; other=hidden");
}

// The refused handshake is traced like a successful one, and its status also reaches the caller in
// the error message.
TEST(StreamHandshake, ADeclinedUpgradeIsAWebSocketErrorWithTheStatus) {
    StreamSim sim(test::stream_scenario({{"reject_upgrade", 403}}));
    test::StderrCapture capture;
    auto connection = connect_stream(sim.base_url(), "");
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().kind, BrokerError::Kind::WebSocketError);
    EXPECT_EQ(connection.error().message, "HTTP error: 403 Forbidden");
    EXPECT_NE(capture.text().find("[wire/ws-handshake] status=403"), std::string::npos);
}

// Failures to connect share one error kind, so the start of the message tells them apart: HTTP, IO
// or TLS.
TEST(StreamHandshake, NothingListeningIsAWebSocketError) {
    const std::string base_url = StreamSim::unused_base_url();
    auto connection = connect_stream(base_url, "");
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().kind, BrokerError::Kind::WebSocketError);
    EXPECT_EQ(connection.error().message, "IO error: Connection refused");
}

TEST(StreamHandshake, TlsToAPlainServerFailsAsAWebSocketError) {
    StreamSim sim(test::stream_scenario({}));
    std::string base_url = sim.base_url();
    // Swaps the four letters of http for https and leaves host and port alone, so the client
    // starts a TLS handshake with a server that speaks plain HTTP.
    base_url.replace(0, 4, "https");
    auto connection = connect_stream(base_url, "");
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().kind, BrokerError::Kind::WebSocketError);
    // Only the prefix is compared, which leaves the detail after it free to vary.
    EXPECT_TRUE(connection.error().message.starts_with("TLS error: "))
        << connection.error().message;
}

}  // namespace
}  // namespace corvdesk::dxtrade
