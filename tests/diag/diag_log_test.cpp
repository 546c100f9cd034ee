/*
 * Checks the lines the diagnostic log writes to standard error: their local-time stamp, the
 * unstamped direct lines, and that lines stay whole when several threads write at once. These
 * tests start a StderrCapture before writing and read the text with finish(). The last test sets
 * the environment switch and gets its verdict through exit codes.
 */
#include "core/diag/diag_log.hpp"

#include <cstdlib>
#include <ctime>
#include <regex>

#include <gtest/gtest.h>

#include "support/stderr_capture.hpp"

namespace corvdesk {
namespace {

// Shifts the time by the offset and formats it as UTC, so the expected stamp does not depend on
// TZ. For time 0 and 345 minutes it gives "1970-01-01 05:45:00".
std::string stamp_at(std::time_t when, int offset_minutes) {
    const std::time_t shifted = when + offset_minutes * 60;
    std::tm parts{};
    gmtime_r(&shifted, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

TEST(DiagLog, StampsLocalTimeOfTheZoneInForce) {
    // Zones without daylight saving, so their offset is known whatever the date.
    const struct {
        const char* zone;
        int offset_minutes;
    } zones[] = {{"UTC", 0}, {"Asia/Kathmandu", 345}, {"America/Panama", -300}};
    // The group leaves the milliseconds out, since stamp_at() works in whole seconds. The braces
    // in the message must come out as they went in.
    const std::regex shape(R"(\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\.\d{3}\] hello \[x\] \{\}\n)");
    for (const auto& z : zones) {
        ::setenv("TZ", z.zone, 1);
        ::tzset();
        const std::time_t before = std::time(nullptr);
        test::StderrCapture capture;
        trace_unless_quiet("hello [x] {}");
        const std::string line = capture.finish();
        const std::time_t after = std::time(nullptr);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
        // Fixed-width fields from year down to second make string order the same as time order, so
        // the stamp must lie between the two clock readings.
        EXPECT_GE(match[1].str(), stamp_at(before, z.offset_minutes)) << z.zone;
        EXPECT_LE(match[1].str(), stamp_at(after, z.offset_minutes)) << z.zone;
    }
    ::unsetenv("TZ");
    ::tzset();
}

TEST(DiagLog, DirectLineHasNoStamp) {
    test::StderrCapture capture;
    always_line("[state] x");
    always_line("");
    EXPECT_EQ(capture.finish(), "[state] x\n\n");
}

TEST(DiagLog, LinesFromManyThreadsStayWhole) {
    const std::string message(3000, 'm');
    test::StderrCapture capture;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) trace_unless_quiet(message);
        });
    }
    for (auto& w : writers) w.join();
    const std::string text = capture.finish();
    // The stamp is 23 characters, so a whole line has 3027 bytes; a piece of another thread's line
    // inside it breaks the match.
    const std::regex line(R"(\[[-0-9 :.]{23}\] m{3000}\n)");
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) {
        const std::size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        ASSERT_TRUE(std::regex_match(text.substr(at, end + 1 - at), line));
        at = end + 1;
    }
    // 4 threads times 50 lines: none may be lost.
    EXPECT_EQ(count, 200u);
}

// The switch is read once per process, so each case runs in a child process of its own.
TEST(DiagnosticsSwitch, FollowsTheVariableAtFirstUse) {
    const struct {
        const char* value;  // nullptr: unset
        bool on;
    } cases[] = {{nullptr, false}, {"", true}, {"1", true}, {"\xff", false}};
    for (const auto& c : cases) {
        // The exit code carries both checks: the first answer is the expected one, and it stays
        // the same after the variable is removed.
        EXPECT_EXIT(
            {
                if (c.value) {
                    ::setenv("CORVDESK_DEBUG", c.value, 1);
                } else {
                    ::unsetenv("CORVDESK_DEBUG");
                }
                const bool first = diagnostics_enabled();
                ::unsetenv("CORVDESK_DEBUG");
                std::exit(first == c.on && diagnostics_enabled() == first ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << (c.value ? c.value : "(unset)");
    }
}

}  // namespace
}  // namespace corvdesk
