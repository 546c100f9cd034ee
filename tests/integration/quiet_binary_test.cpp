// Quiet mode and the script forms of the reports, as a user runs the program against the
// simulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/cli_runner.hpp"
#include "integration/report_scenario.hpp"

namespace corvdesk::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Timestamped trace lines start with "[2"; the connect narration with "[connect] ".
std::vector<std::string> trace_and_narration(const std::string& err) {
    // Trace lines come first and narration after them, not in the order the run printed them, so
    // the result suits a check for emptiness but not one of sequence.
    std::vector<std::string> lines = lines_starting_with(err, "[2");
    for (std::string& line : lines_starting_with(err, "[connect] ")) lines.push_back(line);
    return lines;
}

TEST(QuietMode, LeavesOnlyTheConnectingLineOfAReportRun) {
    SimProcess sim(report_scenario());
    ASSERT_TRUE(sim.ok()) << sim.error();

    // The account switch adds connect narration to the trace.
    ProcessResult loud = run_cli(sim, {"positions"}, with_target("A1"));
    // Both runs use the same simulator, so the two reports can be compared as whole texts.
    ProcessResult quiet = run_cli(sim, {"-q", "positions"}, with_target("A1"));

    EXPECT_EQ(loud.exit_code, 0) << loud.err;
    // The loud run has to show both kinds of line first; otherwise their absence from the quiet
    // run would prove nothing.
    EXPECT_THAT(lines_starting_with(loud.err, "[connect] Account switch: target=A1"),
                ::testing::SizeIs(1));
    EXPECT_THAT(lines_starting_with(loud.err, "[2"), Not(IsEmpty()));

    EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
    EXPECT_EQ(quiet.out, loud.out);
    // Whole-text equality rejects any further line on standard error, not just trace and
    // narration.
    EXPECT_EQ(quiet.err, "Connecting to " + sim.base_url() + "/ (Dxtrade)...\n");
}

TEST(QuietMode, StillShowsTheErrorOfAFailedConnect) {
    json s = report_scenario();
    // Only the simulator's copy changes, after report_scenario() has put kPassword into it.
    s["login"]["password"] = "another password";
    SimProcess sim(s);
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, {"--quiet", "status"});

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(trace_and_narration(run.err), IsEmpty()) << run.err;
    // The prefix match leaves the reason after the last colon open.
    EXPECT_THAT(run.err, StartsWith("Connecting to " + sim.base_url() +
                                    "/ (Dxtrade)...\n"
                                    "Connection failed: login failed: "));
    expect_no_secrets(run);
}

TEST(ReportOutput, JsonOnStandardOutputWhateverStandardErrorCarries) {
    SimProcess sim(report_scenario());
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, {"orders", "-o", "json"});

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_THAT(lines_starting_with(run.err, "[2"), Not(IsEmpty()));
    // parse throws when anything but white space surrounds the JSON value, so a trace line that
    // strayed onto standard output would fail the test.
    EXPECT_EQ(ordered::parse(run.out), expected_orders()) << run.out;
    expect_no_secrets(run);
}

}  // namespace
}  // namespace corvdesk::test
