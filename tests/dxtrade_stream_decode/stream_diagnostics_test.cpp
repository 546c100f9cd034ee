/*
 * Checks the counters kept for one stream session and the log lines built from them and from raw
 * frames. The session tests build a StreamDiagnostics from a start time, feed it messages, pings
 * and sends with times passed in, then compare getters or the summary line. The remaining tests
 * call free functions that name events or render payloads and handshake headers. Most results are
 * compared as exact text, so a change to the wording or spacing of a line shows up here.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "core/diag/redact.hpp"
#include "core/dxtrade/stream/stream_diagnostics.hpp"

namespace corvdesk::dxtrade {
namespace {

using namespace std::chrono_literals;
using TimePoint = StreamDiagnostics::TimePoint;

// A fixed instant well away from the clock's zero point. Times are offsets from it, so results
// don't depend on when or how fast the tests run.
const TimePoint kStart = TimePoint{} + 1000h;

// An age of -1s means "has not happened", which keeps it apart from 0s, "just now". Ages are cut
// to whole seconds, so 30.9 seconds prints as 30s.
TEST(StreamDiagnostics, FirstSummaryOfAnIdleRun) {
    const StreamDiagnostics diagnostics(kStart);
    EXPECT_EQ(diagnostics.summary_line("PERIODIC", kStart + 30s + 900ms),
              "[ws/diag] PERIODIC session_age=30s last_recv_age=-1s last_send_age=-1s "
              "last_X_age=-1s msgs=0 bytes=0 pings=0 X_sent=0 X_fail=0 "
              "gaps[<1s,1-5,5-15,15-30,30-60,>60s]=[0, 0, 0, 0, 0, 0] top_types=[]");
}

// A gap lies between two messages, so the first message opens none and n gaps need n+1 messages.
// The 3 seconds between the start and the first message must not be counted.
TEST(StreamDiagnostics, GapBucketsFromInjectedTimes) {
    struct Case {
        std::vector<std::chrono::milliseconds> gaps;  // between consecutive messages
        std::array<std::uint64_t, 6> buckets;
    };
    // The second row pins the edges: a lower bound belongs to its bucket and an upper bound to the
    // next. Thus 999ms falls in the first, 1s and 4999ms in the second, 5s in the third, and 60s
    // in the last.
    const std::vector<Case> cases{
        {{500ms, 2s, 70s}, {1, 1, 0, 0, 0, 1}},
        {{999ms, 1s, 4999ms, 5s, 15s, 29999ms, 30s, 59999ms, 60s}, {1, 2, 1, 2, 2, 1}},
        {{}, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        StreamDiagnostics diagnostics(kStart);
        TimePoint now = kStart + 3s;
        diagnostics.record_message("Quotes", 10, now);
        for (const auto gap : c.gaps) {
            now += gap;
            diagnostics.record_message("Quotes", 10, now);
        }
        EXPECT_EQ(diagnostics.gaps(), c.buckets);
        EXPECT_EQ(diagnostics.messages(), c.gaps.size() + 1);
    }
}

TEST(StreamDiagnostics, SummaryAfterTrafficShowsAgesCountsAndTopTypes) {
    StreamDiagnostics diagnostics(kStart);
    // One frame carrying Quotes and Trades: its length counts once.
    diagnostics.record_message("Quotes", 120, kStart + 1s);
    // The zero length keeps the shared frame from being added twice, but the call still counts as
    // a message and leaves a gap of 0 seconds in the first bucket.
    diagnostics.record_message("Trades", 0, kStart + 1s);
    // A frame that decoded to nothing is counted without a label.
    diagnostics.record_message(std::nullopt, 7, kStart + 3s);
    diagnostics.count_ping();
    diagnostics.mark_send(kStart + 4s);
    EXPECT_EQ(diagnostics.pings(), 1u);
    // The numbers follow from the calls: three messages, 120+0+7 = 127 bytes, and gaps of 0s and
    // 2s. The last receipt was 7.5 seconds ago, printed as 7s. The message without a label is in
    // msgs but not in top_types.
    EXPECT_EQ(diagnostics.summary_line("DISCONNECT_READ_ERR", kStart + 10s + 500ms),
              "[ws/diag] DISCONNECT_READ_ERR session_age=10s last_recv_age=7s last_send_age=6s "
              "last_X_age=-1s msgs=3 bytes=127 pings=1 X_sent=0 X_fail=0 "
              "gaps[<1s,1-5,5-15,15-30,30-60,>60s]=[1, 1, 0, 0, 0, 0] "
              "top_types=[Quotes=1,Trades=1]");
    EXPECT_EQ(diagnostics.session_age_secs(kStart + 59s + 999ms), 59);
}

// Label Tn is recorded n times, so T2 and T1 are the two that fall off the list.
TEST(StreamDiagnostics, TopTypesKeepTheEightMostFrequent) {
    StreamDiagnostics diagnostics(kStart);
    const std::vector<std::string> labels{"T10", "T9", "T8", "T7", "T6",
                                          "T5",  "T4", "T3", "T2", "T1"};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // The index stays below 10, so the unsigned subtraction can't wrap.
        for (std::size_t n = 0; n < 10 - i; ++n) diagnostics.record_message(labels[i], 1, kStart);
    }
    const std::string line = diagnostics.summary_line("PERIODIC", kStart);
    EXPECT_TRUE(line.ends_with("top_types=[T10=10,T9=9,T8=8,T7=7,T6=6,T5=5,T4=4,T3=3]")) << line;
}

// With one each, a comes before b although b was recorded first: ties go by label, not by arrival.
TEST(StreamDiagnostics, TiesKeepLabelOrder) {
    StreamDiagnostics diagnostics(kStart);
    for (const char* label : {"b", "a", "c", "c"}) diagnostics.record_message(label, 0, kStart);
    EXPECT_TRUE(diagnostics.summary_line("X", kStart).ends_with("top_types=[c=2,a=1,b=1]"));
}

// Events that were read give the variant's name; Unknown gives back its wire type with the case
// unchanged.
TEST(MessageLabel, NamesVariantsAndUnknownTypes) {
    const std::vector<std::pair<StreamEvent, std::string>> cases{
        {stream_event::Accounts{}, "Accounts"},
        {stream_event::ShortLocateUpdate{}, "ShortLocateUpdate"},
        {stream_event::OrderRejectReasons{}, "OrderRejectReasons"},
        {stream_event::TimeAndSale{}, "TimeAndSale"},
        {stream_event::Unknown{"MESSAGE", {}}, "MESSAGE"},
        {stream_event::Unknown{"Some_New_Type", {}}, "Some_New_Type"},
    };
    for (const auto& [event, label] : cases) EXPECT_EQ(message_label(event), label);
}

// The printed length counts raw bytes, not the escaped text: the first payload has 5 bytes but
// prints as 7 characters. Line breaks are escaped so that one frame stays on one log line.
TEST(FrameTraceLines, PayloadsAndOpcodes) {
    EXPECT_EQ(ws_rx_line("Text", "a\nb\rc"), "[wire/ws-rx] opcode=Text len=5 text=a\\nb\\rc");
    EXPECT_EQ(ws_tx_line("Pong", ""), "[wire/ws-tx] opcode=Pong len=0 text=");
    // The explicit length is needed because the payload holds a zero byte, which would otherwise
    // end the string after one byte.
    EXPECT_EQ(ws_rx_line("Binary", std::string("\xff\x00\x10", 3)),
              "[wire/ws-rx] opcode=Binary len=3 hex=ff0010");
    EXPECT_EQ(ws_close_tx_line("stream_exit/read_error"),
              "[wire/ws-tx] opcode=Close len=0 local_initiated reason=stream_exit/read_error");

    const std::string big_binary(20000, '\xab');
    const std::string rendered = render_payload(big_binary);
    const std::string prefix = "hex(truncated 16384/20000)=";
    ASSERT_TRUE(rendered.starts_with(prefix));
    // The cut is made at 16384 bytes, and each takes two hex digits, hence 32768.
    EXPECT_EQ(rendered.size() - prefix.size(), 32768u);

    EXPECT_EQ(render_payload(std::string(16384, 'a')), "text=" + std::string(16384, 'a'));
    // The limit applies to text after escaping: 16384 raw bytes become 16385 once the line feed
    // takes two characters, so this payload is cut while the one above is not.
    const std::string with_line_feed = std::string(16383, 'a') + "\n";
    EXPECT_TRUE(render_payload(with_line_feed).starts_with("text(truncated 16384/16385)="));
}

// Header names are printed in lower case and in the order given. Cookie values are replaced by the
// marker in both directions, under cookie and set-cookie alike.
TEST(FrameTraceLines, HandshakeHeadersMaskCookiesAndBinaryValues) {
    const HandshakeHeaders request{{"Host", "h.example:8080"},
                                   {"Cookie", "JSESSIONID=abc; dxtsid=def"},
                                   {"Origin", "https://h.example"},
                                   {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
    EXPECT_EQ(handshake_tx_line("wss://h.example/client/connector?x=0", request),
              "[wire/ws-handshake-tx] url=wss://h.example/client/connector?x=0 headers=[host=h."
              "example:8080, cookie=" +
                  std::string(kRedacted) +
                  ", origin=https://h.example, sec-websocket-key=dGhlIHNhbXBsZSBub25jZQ==]");
    // The value of x-odd holds bytes outside ASCII and is printed as a marker instead.
    const HandshakeHeaders reply{
        {"set-cookie", "s=1"}, {"x-odd", "caf\xc3\xa9"}, {"upgrade", "websocket"}};
    EXPECT_EQ(handshake_rx_line(101, reply),
              "[wire/ws-handshake] status=101 headers=[set-cookie=" + std::string(kRedacted) +
                  ", x-odd=<binary>, upgrade=websocket]");
    // An empty cookie is masked too, so the line doesn't reveal whether there was a value.
    EXPECT_EQ(handshake_header_list({{"cookie", ""}}), "cookie=" + std::string(kRedacted));
    EXPECT_EQ(handshake_header_list({}), "");
}

}  // namespace
}  // namespace corvdesk::dxtrade
