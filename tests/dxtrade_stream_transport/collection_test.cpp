// The initial collection: how long it lasts and what it keeps.
#include <gtest/gtest.h>

#include "core/dxtrade/stream/stream_connection.hpp"
#include "stream_scenarios.hpp"
#include "stream_sim.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk::dxtrade {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::StreamSim;

// Uses the steady clock, so a change of the system time during a test cannot shift the measured
// span.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The account list arrives at once and the quote 500 ms later, so the quote falls inside the 3 s
// extension. The lower bound of 2.5 s leaves half a second of slack under those 3 s, yet still
// fails if the collection stops as soon as the accounts are in.
TEST(InitialCollection, EndsAboutThreeSecondsAfterTheAccountList) {
    StreamSim sim(test::stream_scenario(
        {{"frames",
          {{{"after_ms", 0}, {"envelopes", {test::accounts_envelope("A1")}}},
           {{"after_ms", 500}, {"envelopes", {test::quote_envelope("XYZ", 10.5)}}}}}}));
    const auto start = Clock::now();
    auto opened = open_stream(sim.base_url(), "");  // the shipped windows: 12 s, 3 s after ACCOUNTS
    const double elapsed = seconds_since(start);
    ASSERT_TRUE(opened) << opened.error().message;

    EXPECT_GE(elapsed, 2.5);
    EXPECT_LT(elapsed, 8.0);  // well short of the 12-second window
    // The binding refers to the pair inside `opened` and copies nothing, so `opened` has to
    // outlive both names.
    auto& [connection, state] = *opened;
    EXPECT_EQ(connection.tracking_id(), test::kSimTrackingId);
    ASSERT_TRUE(state.current_account);
    EXPECT_EQ(state.current_account->id, "A1");
    EXPECT_TRUE(state.quotes.contains("XYZ"));  // frames inside the extension are applied too
}

TEST(InitialCollection, AQuietStreamEndsOnTimeEvenWithALongReadTimeout) {
    StreamSim sim(test::stream_scenario({}));
    const auto start = Clock::now();
    test::StderrCapture capture;
    // The three timings are the read timeout, the collection window and the extension after
    // ACCOUNTS. No account list comes here, so the 1 s window alone sets the end, and a read
    // started inside it has to be cut short of its own 15 s.
    auto opened = open_stream(sim.base_url(), "", OpenTimings{15s, 1s, 3s});
    const double elapsed = seconds_since(start);
    const std::string written = capture.finish();
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(written.find("WARNING"), std::string::npos) << written;  // ran its full course
    EXPECT_LT(elapsed, 5.0);  // no read may wait the full 15 s past a 1 s window
    EXPECT_EQ(opened->first.tracking_id(), test::kSimTrackingId);
    EXPECT_FALSE(opened->second.current_account);
}

// The server closes at 100 ms while the window is 10 s. Finishing in under 5 s therefore shows
// that the close itself ended the collection. The result is still a success and keeps the quote
// applied before the close; the early end shows only in the warning.
TEST(InitialCollection, AServerCloseEndsTheCollectionWithWhatWasApplied) {
    StreamSim sim(test::stream_scenario(
        {{"frames",
          {{{"after_ms", 0}, {"envelopes", {test::quote_envelope("ABC", 1.25)}}},
           {{"after_ms", 100}, {"close", {{"code", 1000}, {"reason", "bye"}}}}}}}));
    const auto start = Clock::now();
    test::StderrCapture capture;
    auto opened = open_stream(sim.base_url(), "", OpenTimings{15s, 10s, 3s});
    const std::string written = capture.finish();
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_LT(seconds_since(start), 5.0);
    EXPECT_TRUE(opened->second.quotes.contains("ABC"));
    // What follows is built on a partial picture; the user is told so, and why.
    EXPECT_NE(written.find("\n[connect] WARNING: the stream ended during the initial collection "
                           "(closed by the server: code=1000 reason=bye); accounts, positions and "
                           "orders may be incomplete\n"),
              std::string::npos)
        << written;
}

// A missing tracking frame is no failure: the id stays empty and the account list is applied as
// usual. The 200 ms extension starts at the accounts, which come at 0 ms, so the test need not sit
// out the 5 s window.
TEST(InitialCollection, WithoutATrackingFrameTheIdStaysEmpty) {
    StreamSim sim(test::stream_scenario(
        {{"send_tracking_frame", false},
         {"frames", {{{"after_ms", 0}, {"envelopes", {test::accounts_envelope("A7")}}}}}}));
    auto opened = open_stream(sim.base_url(), "", OpenTimings{15s, 5s, 200ms});
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(opened->first.tracking_id(), "");
    ASSERT_TRUE(opened->second.current_account);
    EXPECT_EQ(opened->second.current_account->id, "A7");
}

}  // namespace
}  // namespace corvdesk::dxtrade
