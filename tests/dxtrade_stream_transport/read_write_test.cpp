// Frame-level reads and writes on an open connection.
#include <gtest/gtest.h>

#include "core/dxtrade/stream/stream_connection.hpp"
#include "stream_scenarios.hpp"
#include "stream_sim.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk::dxtrade {
namespace {

using namespace std::chrono_literals;
using test::StreamSim;

// Opens a connection with an empty cookie and hands ownership to the caller. It uses EXPECT_TRUE
// because the ASSERT_ macros contain a plain return and do not compile in a function that returns
// a value.
StreamConnection connect_to(const StreamSim& sim) {
    auto connection = connect_stream(sim.base_url(), "");
    EXPECT_TRUE(connection) << connection.error().message;
    return std::move(*connection);
}

// The frame is sent after 600 ms and each read waits 100 ms, so the first read is bound to time
// out. Later reads may also stop partway through the 200000 bytes, and what they have already
// received must be kept for the next call.
TEST(ReadMessage, ATimedOutReadLeavesTheConnectionUsableAndLosesNothing) {
    const std::string big(200000, 'q');  // spans many TCP segments
    StreamSim sim(test::stream_scenario(
        {{"send_tracking_frame", false}, {"frames", {{{"after_ms", 600}, {"raw", big}}}}}));
    StreamConnection connection = connect_to(sim);
    connection.set_read_timeout(100ms);

    auto first = connection.read_message();
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().timed_out);

    // Starts as an error so that the loop is entered. Fifty reads of 100 ms allow about 5 s, and
    // the loop stops at the first message.
    std::expected<WsMessage, WsReadError> message = std::unexpected(WsReadError{});
    for (int i = 0; i < 50 && !message; ++i) {
        message = connection.read_message();
        if (!message) {
            // A timeout is the one error worth retrying here; another kind means the connection is
            // gone and ends the test at once.
            ASSERT_TRUE(message.error().timed_out) << message.error().category;
        }
    }
    ASSERT_TRUE(message);
    EXPECT_EQ(message->kind, WsMessage::Kind::Text);
    EXPECT_EQ(message->payload, big);
}

// Five messages are expected from four scripted frames, because the tracking frame comes first by
// default.
TEST(ReadMessage, ReportsEachKindAndTracesIt) {
    StreamSim sim(test::stream_scenario(
        {{"frames",
          {{{"after_ms", 0}, {"binary_hex", "ff00"}},
           {{"after_ms", 50}, {"ping", "p1"}},
           {{"after_ms", 100}, {"raw", "line1\nline2"}},
           {{"after_ms", 150}, {"close", {{"code", 4001}, {"reason", "gone"}}}}}}}));
    test::StderrCapture capture;
    StreamConnection connection = connect_to(sim);
    connection.set_read_timeout(2s);

    std::vector<WsMessage> messages;
    for (int i = 0; i < 5; ++i) {
        auto message = connection.read_message();
        ASSERT_TRUE(message) << message.error().category;
        messages.push_back(*message);
    }
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].kind, WsMessage::Kind::Text);  // the tracking frame
    // The length is given explicitly because the second byte is zero, and a plain C string would
    // end there with one byte.
    EXPECT_EQ(messages[1], (WsMessage{WsMessage::Kind::Binary, std::string("\xff\x00", 2), {}}));
    EXPECT_EQ(messages[2], (WsMessage{WsMessage::Kind::Ping, "p1", {}}));
    EXPECT_EQ(messages[3], WsMessage::text("line1\nline2"));
    EXPECT_EQ(messages[4].kind, WsMessage::Kind::Close);
    ASSERT_TRUE(messages[4].close_frame);
    // The close frame is a pair: the code first, then the reason.
    EXPECT_EQ(messages[4].close_frame->first, 4001);
    EXPECT_EQ(messages[4].close_frame->second, "gone");

    // The end is reported in two steps. The first read after the close frame gives
    // ConnectionClosed, and a further read gives AlreadyClosed. Neither is a timeout, so a loop
    // that retries on timeouts will stop.
    auto after_close = connection.read_message();
    ASSERT_FALSE(after_close);
    EXPECT_FALSE(after_close.error().timed_out);
    EXPECT_EQ(after_close.error().category, "ConnectionClosed");
    auto later = connection.read_message();
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().category, "AlreadyClosed");

    const std::string trace = capture.text();
    EXPECT_NE(trace.find("[wire/ws-rx] opcode=Binary len=2 hex=ff00"), std::string::npos) << trace;
    EXPECT_NE(trace.find("[wire/ws-rx] opcode=Ping len=2 text=p1"), std::string::npos) << trace;
    // The line break is written as a backslash and an n, which keeps the trace to one line per
    // frame. The length still counts the payload: 5 + 1 + 5 = 11 bytes, not the 12 characters
    // shown.
    EXPECT_NE(trace.find("[wire/ws-rx] opcode=Text len=11 text=line1\\nline2"), std::string::npos)
        << trace;
    // For a close frame the length is that of the printed text: "code=4001" is 9 characters, the
    // space 1 and "reason=gone" 11, which makes 21.
    EXPECT_NE(trace.find("[wire/ws-rx] opcode=Close len=21 text=code=4001 reason=gone"),
              std::string::npos)
        << trace;
}

// The connection goes away with no close frame, so the reader gets an error instead of a Close
// message. Only the Io/ prefix is fixed here.
TEST(ReadMessage, ADroppedConnectionIsAnIoError) {
    StreamSim sim(test::stream_scenario(
        {{"send_tracking_frame", false}, {"frames", {{{"after_ms", 100}, {"drop", true}}}}}));
    StreamConnection connection = connect_to(sim);
    connection.set_read_timeout(3s);
    auto message = connection.read_message();
    ASSERT_FALSE(message);
    EXPECT_FALSE(message.error().timed_out);
    EXPECT_TRUE(message.error().category.starts_with("Io/")) << message.error().category;
}

TEST(SendMessage, TheServerReceivesTheTextAndTheSendIsTraced) {
    StreamSim sim(test::stream_scenario({}));
    test::StderrCapture capture;
    StreamConnection connection = connect_to(sim);
    const std::string settings =
        R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_A1 STOCK":"SMART"}},"type":"SAVE_USER_SETTINGS"})";
    ASSERT_TRUE(connection.send_message(WsMessage::text(settings)));

    // A successful send does not mean the server has read the frame yet, so the test waits for its
    // record.
    const auto received = sim.wait_for_records("ws-rx", 1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front()["opcode"], "Text");
    EXPECT_EQ(received.front()["payload"], settings);
    EXPECT_NE(capture.text().find("[wire/ws-tx] opcode=Text len=" +
                                  std::to_string(settings.size()) + " text=" + settings),
              std::string::npos);
}

// The reason is a local note for the trace. The server sees a close frame with an empty body,
// which is why the recorded code is null.
TEST(CloseStream, SendsACloseFrameWithoutPayloadAndTracesTheReason) {
    StreamSim sim(test::stream_scenario({}));
    test::StderrCapture capture;
    StreamConnection connection = connect_to(sim);
    connection.close_stream("account_switch");

    const auto closes = sim.wait_for_records("ws-close", 1);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_TRUE(closes.front()["code"].is_null());
    EXPECT_NE(capture.text().find("[wire/ws-tx] opcode=Close len=0 local_initiated "
                                  "reason=account_switch"),
              std::string::npos);

    // After a local close, sending reports failure, and reading fails with something other than a
    // timeout.
    EXPECT_FALSE(connection.send_message(WsMessage::text("late")));
    auto read = connection.read_message();
    ASSERT_FALSE(read);
    EXPECT_FALSE(read.error().timed_out);
}

TEST(StreamConnectionOwnership, AMovedFromConnectionActsClosed) {
    StreamSim sim(test::stream_scenario({}));
    StreamConnection connection = connect_to(sim);
    StreamConnection owner = std::move(connection);
    auto read = connection.read_message();  // NOLINT(bugprone-use-after-move): the point here
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().category, "AlreadyClosed");
    EXPECT_FALSE(connection.send_message(WsMessage::text("x")));
    EXPECT_EQ(connection.tracking_id(), "");
    // Closing the emptied object must do nothing to the stream that has moved on; the read through
    // the new owner below would fail if it did.
    connection.close_stream("moved");
    owner.set_read_timeout(std::chrono::seconds(2));
    EXPECT_TRUE(owner.read_message());  // the tracking frame still reaches the new owner
}

}  // namespace
}  // namespace corvdesk::dxtrade
