// The stream thread against the simulated back end: forwarding, heartbeats, pings and its ends.
#include <gtest/gtest.h>

#include <regex>

#include "core/dxtrade/stream/stream_connection.hpp"
#include "stream_scenarios.hpp"
#include "stream_sim.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk::dxtrade {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::StreamSim;

// Only a guard against a hang: the waits below end on the stream's end, long before this.
constexpr auto kHangGuard = 120s;

class StreamThreadTest : public testing::Test {
  protected:
    EventReceiver start(const StreamSim& sim, StreamTimings timings) {
        auto connection = connect_stream(sim.base_url(), "");
        EXPECT_TRUE(connection) << connection.error().message;
        StreamContext context{sim.base_url(), "csrf", connection->tracking_id()};
        return start_stream(std::move(*connection), std::move(context), timings);
    }

    // Every event but heartbeats until the stream ends or `limit` passes. A heartbeat comes
    // whenever a read waits out its time-out, which on a loaded machine can happen while a
    // large frame is still on its way, so the tests that count events leave them out.
    static std::vector<BrokerEvent> drain(EventReceiver& receiver,
                                          std::chrono::milliseconds limit) {
        std::vector<BrokerEvent> events;
        const auto deadline = Clock::now() + limit;
        for (;;) {
            auto event = receiver.receive_until(deadline);
            if (!event) break;
            if (std::holds_alternative<event::Heartbeat>(*event)) continue;
            events.push_back(std::move(*event));
        }
        return events;
    }

    test::StderrCapture capture_;
};

TEST_F(StreamThreadTest, ForwardsEventsInFrameOrderAndWritesTheStartLine) {
    StreamSim sim(test::stream_scenario(
        {{"frames",
          {{{"after_ms", 0},
            {"envelopes", {test::accounts_envelope("A1"), test::quote_envelope("XYZ", 2.5)}}},
           {{"after_ms", 300}, {"close", {{"code", 1000}, {"reason", "bye"}}}}}}}));
    EventReceiver receiver = start(sim, StreamTimings{2s, 30s});
    const auto events = drain(receiver, 5s);

    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<event::Accounts>(events[0]));
    ASSERT_TRUE(std::holds_alternative<event::PriceUpdate>(events[1]));
    EXPECT_EQ(std::get<event::PriceUpdate>(events[1]).quote.symbol, "XYZ");
    EXPECT_NE(capture_.text().find("[ws/diag] stream START keepalive_secs=DISABLED "
                                   "http_refresh_secs=DISABLED periodic_log_secs=30"),
              std::string::npos);
}

TEST_F(StreamThreadTest, AServerCloseIsLoggedAndTheThreadExits) {
    StreamSim sim(test::stream_scenario(
        {{"frames", {{{"after_ms", 200}, {"close", {{"code", 1000}, {"reason", "bye"}}}}}}}));
    EventReceiver receiver = start(sim, StreamTimings{2s, 30s});
    drain(receiver, 5s);  // ends when the thread has dropped its sender

    ASSERT_TRUE(capture_.wait_for("reason=stream_exit/server_close_frame", 5s)) << capture_.text();
    const std::string trace = capture_.text();
    const auto cause =
        trace.find("[ws/diag] DISCONNECT_CAUSE=server_close_frame code=1000 reason=bye");
    const auto summary = trace.find("[ws/diag] DISCONNECT_SERVER_CLOSE session_age=");
    const auto exit = trace.find("[ws/diag] stream EXIT reason=server_close_frame session_age=");
    const auto close = trace.find(
        "[wire/ws-tx] opcode=Close len=0 local_initiated reason=stream_exit/server_close_frame");
    ASSERT_NE(cause, std::string::npos) << trace;
    ASSERT_NE(summary, std::string::npos) << trace;
    ASSERT_NE(exit, std::string::npos) << trace;
    EXPECT_LT(cause, summary);
    EXPECT_LT(summary, exit);
    EXPECT_LT(exit, close);
}

TEST_F(StreamThreadTest, ASilentStreamSendsHeartbeats) {
    StreamSim sim(test::stream_scenario({{"send_tracking_frame", false}}));
    EventReceiver receiver = start(sim, StreamTimings{200ms, 30s});
    int heartbeats = 0;
    const auto deadline = Clock::now() + 5s;
    while (heartbeats < 3) {
        auto event = receiver.receive_until(deadline);
        ASSERT_TRUE(event) << "only " << heartbeats << " heartbeats";
        EXPECT_TRUE(std::holds_alternative<event::Heartbeat>(*event));
        ++heartbeats;
    }
}

TEST_F(StreamThreadTest, PeriodicSummariesFollowTheSummaryPeriod) {
    StreamSim sim(test::stream_scenario({}));
    EventReceiver receiver = start(sim, StreamTimings{100ms, 300ms});
    EXPECT_TRUE(capture_.wait_for("[ws/diag] PERIODIC session_age=", 5s)) << capture_.text();
    EXPECT_NE(capture_.text().find("msgs=1 "), std::string::npos) << capture_.text();
}

TEST_F(StreamThreadTest, PingsAreAnsweredAndCounted) {
    StreamSim sim(test::stream_scenario(
        {{"frames", {{{"after_ms", 100}, {"ping", "p1"}}, {{"after_ms", 200}, {"ping", "p2"}}}}}));
    EventReceiver receiver = start(sim, StreamTimings{2s, 30s});
    ASSERT_TRUE(capture_.wait_for("WS_PING received ping#2 ", 5s)) << capture_.text();
    // The session age depends on how fast the machine is; the line's form does not.
    EXPECT_TRUE(std::regex_search(
        capture_.text(),
        std::regex(R"(\[ws/diag\] WS_PING received ping#1 session_age=[0-9]+s pong_sent=true)")))
        << capture_.text();
    EXPECT_NE(capture_.text().find("[wire/ws-tx] opcode=Pong len=2 text=p2"), std::string::npos);

    // The library answers every ping with a pong of its own as well, so two pings give up to
    // four pongs; any three of them include one for the second ping.
    sim.wait_for_records("ws-rx", 3);
    std::vector<std::string> pongs;
    for (const auto& record : sim.records("ws-rx")) {
        if (record["opcode"] == "Pong") pongs.push_back(record["payload"]);
    }
    EXPECT_NE(std::find(pongs.begin(), pongs.end(), "p1"), pongs.end());
    EXPECT_NE(std::find(pongs.begin(), pongs.end(), "p2"), pongs.end());
}

TEST_F(StreamThreadTest, ADroppedConnectionIsAReadError) {
    StreamSim sim(test::stream_scenario({{"frames", {{{"after_ms", 200}, {"drop", true}}}}}));
    EventReceiver receiver = start(sim, StreamTimings{2s, 30s});
    drain(receiver, 5s);
    ASSERT_TRUE(capture_.wait_for("reason=stream_exit/read_error", 5s)) << capture_.text();
    const std::string trace = capture_.text();
    EXPECT_NE(trace.find("[ws/diag] DISCONNECT_CAUSE=read_error category=Io/"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("[ws/diag] DISCONNECT_READ_ERR session_age="), std::string::npos);
    EXPECT_NE(trace.find("[ws/diag] stream EXIT reason=read_error"), std::string::npos);
}

TEST_F(StreamThreadTest, AMessageOfTwentyMegabytesIsForwardedLikeAnyOther) {
    nlohmann::json quote = test::quote_envelope("XYZ", 2.5);
    quote["padding_bytes"] = 20'000'000;
    StreamSim sim(test::stream_scenario(
        {{"send_tracking_frame", false},
         {"frames",
          {{{"after_ms", 0}, {"envelopes", {quote}}},
           {{"after_ms", 100}, {"close", {{"code", 1000}, {"reason", "bye"}}}}}}}));
    EventReceiver receiver = start(sim, StreamTimings{5s, 30s});
    const auto events = drain(receiver, kHangGuard);  // ends with the server's close

    ASSERT_EQ(events.size(), 1u) << capture_.text().substr(0, 4000);
    ASSERT_TRUE(std::holds_alternative<event::PriceUpdate>(events[0]));
    EXPECT_EQ(std::get<event::PriceUpdate>(events[0]).quote.symbol, "XYZ");
    EXPECT_TRUE(capture_.wait_for("reason=stream_exit/server_close_frame", 5s));
}

// A message the client cannot take ends the stream as a read error naming its kind; what came
// before it is still forwarded, and nothing is held beyond the message limit.
struct ReadFault {
    const char* name;
    nlohmann::json frame;
    const char* category;  // the start of the category in the cause line

    friend void PrintTo(const ReadFault& c, std::ostream* os) { *os << c.name; }
};

class ReadFaults : public StreamThreadTest, public testing::WithParamInterface<ReadFault> {};

TEST_P(ReadFaults, EndTheStreamWithTheReadErrorCause) {
    nlohmann::json frame = GetParam().frame;
    frame["after_ms"] = 100;
    StreamSim sim(test::stream_scenario(
        {{"send_tracking_frame", false},
         {"frames",
          {{{"after_ms", 0}, {"envelopes", {test::quote_envelope("XYZ", 2.5)}}}, frame}}}));
    EventReceiver receiver = start(sim, StreamTimings{5s, 30s});
    const auto events = drain(receiver, kHangGuard);  // ends with the read error

    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<event::PriceUpdate>(events[0]));
    ASSERT_TRUE(capture_.wait_for("reason=stream_exit/read_error", 5s)) << capture_.text();
    const std::string trace = capture_.text();
    EXPECT_NE(trace.find(std::string("[ws/diag] DISCONNECT_CAUSE=read_error category=") +
                         GetParam().category),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("[ws/diag] stream EXIT reason=read_error"), std::string::npos);
}

nlohmann::json oversized_frame() {
    nlohmann::json accounts = test::accounts_envelope("A1");
    accounts["padding_bytes"] = kMaxMessageBytes;
    return {{"envelopes", {accounts}}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFaults,
    testing::Values(ReadFault{"OverTheMessageLimit", oversized_frame(), "Capacity err="},
                    ReadFault{"InvalidUtf8InAText", {{"raw_hex", "7b22c328227d"}}, "Utf8 err="},
                    ReadFault{"FrameCutInTheMiddle",
                              {{"cut_frame", std::string(5000, 'q')}, {"cut_after", 2000}},
                              "Io/"}),
    [](const testing::TestParamInfo<ReadFault>& info) { return std::string(info.param.name); });

// Dropping the receiver is the normal way a run ends the stream; the thread notices at its next
// send, which on a quiet stream is the heartbeat after one read time-out.
struct DropCase {
    const char* name;
    bool busy;  // the sim keeps pushing frames
    const char* summary;
    const char* close_reason;

    friend void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }
};

class DroppedReceiver : public StreamThreadTest, public testing::WithParamInterface<DropCase> {};

TEST_P(DroppedReceiver, EndsTheThreadWithACloseFrameAndNoExitLine) {
    const DropCase& c = GetParam();
    nlohmann::json frames = nlohmann::json::array();
    if (c.busy) {
        for (int ms = 300; ms <= 3000; ms += 100) {
            frames.push_back({{"after_ms", ms}, {"envelopes", {test::quote_envelope("XYZ", ms)}}});
        }
    }
    StreamSim sim(test::stream_scenario({{"send_tracking_frame", false}, {"frames", frames}}));
    const auto read_timeout = c.busy ? 5s : std::chrono::seconds(1);
    {
        EventReceiver receiver = start(sim, StreamTimings{read_timeout, 30s});
        // Drop the receiver only once the thread runs (and, when busy, once frames flow).
        ASSERT_TRUE(capture_.wait_for("[ws/diag] stream START", 5s)) << capture_.text();
        if (c.busy) {
            ASSERT_TRUE(receiver.receive_until(Clock::now() + 5s));
        }
    }
    const auto dropped = Clock::now();
    const auto closes = sim.wait_for_records("ws-close", 1, 8s);
    ASSERT_EQ(closes.size(), 1u) << capture_.text();
    EXPECT_TRUE(closes.front()["code"].is_null());
    // Within one read time-out (plus slack for a loaded machine), not at some later point.
    EXPECT_LT(Clock::now() - dropped, read_timeout + 3s);

    ASSERT_TRUE(capture_.wait_for(std::string("reason=") + c.close_reason, 2s)) << capture_.text();
    const std::string trace = capture_.text();
    EXPECT_NE(trace.find(std::string("[ws/diag] ") + c.summary + " session_age="),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find(std::string("[wire/ws-tx] opcode=Close len=0 local_initiated reason=") +
                         c.close_reason),
              std::string::npos);
    EXPECT_EQ(trace.find("stream EXIT"), std::string::npos) << trace;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, DroppedReceiver,
    testing::Values(DropCase{"Quiet", false, "CHANNEL_DISCONNECTED_ON_TIMEOUT",
                             "channel_disconnected_on_timeout"},
                    DropCase{"Busy", true, "CHANNEL_DISCONNECTED", "channel_disconnected"}),
    [](const testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvdesk::dxtrade
