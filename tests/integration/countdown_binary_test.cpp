// The countdown while a command waits out a window: on a terminal one self-updating line that is
// cleared before anything else is printed; with standard error piped, not a byte of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "integration/cli_runner.hpp"
#include "integration/sim_scenarios.hpp"
#include "support/private_keyring.hpp"
#include "support/pty_process.hpp"

namespace corvdesk::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// A quote that comes a moment after the request, so the wait shows.
json quoting_scenario() {
    return scenario({frame({paper_accounts("A1"), destinations_envelope({"LOCA"})})},
                    {{"locate_reply", locate_quote_reply(1500)}});
}

std::string login_config(const SimProcess& sim) {
    return "[broker]\nbase_url = \"" + sim.base_url() + "\"\nusername = \"" + kUser +
           "\"\npassword = \"" + kPassword + "\"\n\n[account]\nallow_live = false\n";
}

// The line is drawn over itself with a carriage return and wiped with blanks before the next
// output, which then starts at the line's beginning.
TEST(Countdown, OnATerminalCountsDownAndIsClearedBeforeTheReport) {
    if (!inside_private_keyring()) return rerun_in_private_keyring();
    SimProcess sim(quoting_scenario());
    ASSERT_TRUE(sim.ok()) << sim.error();
    TempDir dir;
    const auto config = dir.write("config.toml", login_config(sim));
    ProcessOptions options;
    options.env = {{"CORVDESK_DEBUG", std::nullopt}, {"APPDATA", std::nullopt}};
    options.timeout = 90s;

    const PtyResult run = run_in_pty(
        {CORVDESK_CLI_PATH, "--config", config.string(), "-q", "locate", "request", "xyz", "100"},
        {}, options);

    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.exit_code, 0) << run.transcript;
    const std::string& t = run.transcript;
    EXPECT_THAT(t, HasSubstr("\rWaiting for the account data... "));
    EXPECT_THAT(t, HasSubstr("\rWaiting for the locate quote... 30 s"));
    // Cleared before the next line: the progress line after the collection, the report after
    // the quote.
    EXPECT_TRUE(std::regex_search(t, std::regex("\r {30,}\rUsing destination: LOCA\r\n"))) << t;
    EXPECT_TRUE(std::regex_search(t, std::regex("\r {30,}\r=== Short Locate Result ===\r\n"))) << t;
    EXPECT_THAT(t, HasSubstr("To decline: corvdesk-cli locate decline Q-77\r\n"));
    // Nothing of it follows the report.
    EXPECT_THAT(t.substr(t.find("=== Short Locate Result")), Not(HasSubstr("Waiting for the")));
}

TEST(Countdown, NotOnAPipe) {
    SimProcess sim(quoting_scenario());
    ASSERT_TRUE(sim.ok()) << sim.error();

    const ProcessResult run = run_cli(sim, {"-q", "locate", "request", "xyz", "100"});

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_THAT(run.err, Not(HasSubstr("\r")));
    EXPECT_THAT(run.err, Not(HasSubstr("Waiting for the")));
    EXPECT_EQ(run.err,
              "Connecting to " + sim.base_url() +
                  "/ (Dxtrade)...\nUsing destination: LOCA\nRequesting short locate: XYZ x 100 "
                  "shares via LOCA...\nWaiting for quote (up to 30s)...\n");
}

}  // namespace
}  // namespace corvdesk::test
