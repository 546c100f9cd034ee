// The command surface against IBKR: the real program against the simulator's TWS side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ibkr/ibkr_sim.hpp"
#include "integration/cli_runner.hpp"

namespace corvdesk::test {
namespace {

using ibkr::test::paper_account;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A dxtrade configuration that points at the TWS side; the runs choose IBKR with --broker
// unless a case says otherwise.
CliSetup ibkr_setup(const SimProcess& sim) {
    CliSetup setup;
    setup.with_login = false;  // IBKR needs no login
    setup.private_keyring = false;
    setup.gateway_address = "127.0.0.1:" + std::to_string(sim.tws_port());
    return setup;
}

std::vector<std::string> with_broker(std::vector<std::string> args) {
    args.insert(args.begin(), {"--broker", "ibkr"});
    return args;
}

struct CommandCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err_line;  // a line the run writes to standard error (empty: none checked)
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class IbkrCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(IbkrCommand, RunsAgainstThePaperAccount) {
    const CommandCase& c = GetParam();
    SimProcess sim(paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, with_broker(c.args), ibkr_setup(sim));

    EXPECT_EQ(run.exit_code, c.status) << run.err;
    EXPECT_EQ(run.out, c.out) << run.err;
    EXPECT_THAT(lines_starting_with(run.err, "Connecting to "),
                ElementsAre("Connecting to " + sim.base_url() + "/ (Ibkr)..."));
    EXPECT_THAT(lines_starting_with(run.err, "[ibkr] conn"),
                ElementsAre("[ibkr] connecting to 127.0.0.1:" + std::to_string(sim.tws_port()) +
                                " with client_id=2001",
                            "[ibkr] connected successfully (server_version=176)"));
    if (!c.err_line.empty()) {
        EXPECT_THAT(run.err, HasSubstr(c.err_line + "\n"));
    }
}

// A configuration shared with DXtrade carries its login: the run moves it into the credential
// store like any other, and neither output shows it (run_cli scans both and the rewritten file).
TEST_P(IbkrCommand, RunsTheSameWithADxtradeLoginInTheFile) {
    const CommandCase& c = GetParam();
    SimProcess sim(paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();
    CliSetup setup = ibkr_setup(sim);
    setup.with_login = true;
    setup.private_keyring = true;

    ProcessResult run = run_cli(sim, with_broker(c.args), setup);

    EXPECT_EQ(run.exit_code, c.status) << run.err;
    EXPECT_EQ(run.out, c.out) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IbkrCommand,
    ::testing::Values(
        CommandCase{"Status",
                    {"status"},
                    0,
                    "=== Account Status ===\n"
                    "Account:  DU123 (DU123)\n"
                    "Type:     Paper\n"
                    "Currency: USD\n"
                    "\n"
                    "--- Metrics ---\n"
                    "Equity:             100523.17\n"
                    "Cash Balance:        89470.12\n"
                    "Open P&L:              402.55\n"
                    "\n"
                    "Positions: 2\n"
                    "Orders:    2\n",
                    ""},
        CommandCase{"Positions",
                    {"positions"},
                    0,
                    "Symbol          Qty         Cost   Cost Basis\n"
                    "----------------------------------------------\n"
                    "AAPL          100.0     15025.00       150.25\n"
                    "TSLA          -20.0      3935.40       196.77\n",
                    ""},
        CommandCase{"Orders",
                    {"orders"},
                    0,
                    "Symbol       Side     Type      Qty      Price     Status\n"
                    "---------------------------------------------------------\n"
                    "AAPL         SELL    LIMIT     50.0     190.50    WORKING\n"
                    "TSLA          BUY   MARKET     20.0       0.00    PENDING\n",
                    ""},
        CommandCase{
            "Accounts", {"accounts"}, 0, "=== Accounts ===\n  DU123 (DU123) - Paper  *\n", ""},
        CommandCase{"Lookup",
                    {"lookup", "aapl", "zzz", "tsla"},
                    0,
                    "=== AAPL ===\n"
                    "Description: APPLE INC\n"
                    "Type:        Stock\n"
                    "Exchange:    NASDAQ\n"
                    "Borrow:      --\n"
                    "Price Incr:  0.01\n"
                    "\n"
                    "\n"
                    "=== TSLA ===\n"
                    "Description: TESLA INC\n"
                    "Type:        Stock\n"
                    "Exchange:    NASDAQ\n"
                    "Borrow:      --\n",
                    "No results for 'ZZZ'"},
        CommandCase{"LocateDestinations",
                    {"locate", "destinations"},
                    0,
                    "No short locate destinations available.\n",
                    ""},
        CommandCase{"LocateList", {"locate", "list"}, 0, "No short locate requests.\n", ""},
        CommandCase{"LocateRequest",
                    {"locate", "request", "abc", "100", "--destination", "LOCA"},
                    1,
                    "",
                    "Request failed: HTTP error: Short locate not supported"},
        CommandCase{"LocateAccept",
                    {"locate", "accept", "X"},
                    1,
                    "",
                    "Failed to accept locate X: HTTP error: Short locate not supported"},
        CommandCase{"LocateDecline",
                    {"locate", "decline", "X"},
                    1,
                    "",
                    "Failed to decline locate X: HTTP error: Short locate not supported"},
        // Nothing arrives for a history request: each waits its whole window.
        CommandCase{"OrderHistory",
                    {"order-history"},
                    0,
                    "",
                    "No orders found for the specified date range."},
        CommandCase{"ProbeHistory",
                    {"probe-history"},
                    0,
                    "No ORDERS events received within 10s after POST.\n",
                    "Orders from WS handshake: 2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IbkrConnectBinary, ConfiguredClientIdAndBrokerTypeNeedNoOverride) {
    SimProcess sim(paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();
    CliSetup setup = ibkr_setup(sim);
    setup.broker_type = "ibkr";
    setup.client_id = 7;

    ProcessResult run = run_cli(sim, {"accounts"}, setup);

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr(" with client_id=7\n"));
    const auto starts = sim.tws_messages("START_API");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["fields"].value("client_id", ""), "7");
}

TEST(IbkrConnectBinary, QuietModeLeavesOutTheConnectorsNarration) {
    SimProcess sim(paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, {"-q", "--broker", "ibkr", "accounts"}, ibkr_setup(sim));

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "=== Accounts ===\n  DU123 (DU123) - Paper  *\n");
    EXPECT_THAT(run.err, Not(HasSubstr("[ibkr]")));
}

TEST(IbkrConnectBinary, RefusedConnectionNamesTheHint) {
    SimProcess sim(paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();
    CliSetup setup = ibkr_setup(sim);
    const std::string address = "127.0.0.1:" + std::to_string(closed_port());
    setup.gateway_address = address;

    ProcessResult run = run_cli(sim, with_broker({"status"}), setup);

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    const auto failed = lines_starting_with(run.err, "Connection failed: ");
    ASSERT_EQ(failed.size(), 1u) << run.err;
    EXPECT_THAT(failed[0], ::testing::StartsWith("Connection failed: config error: Failed to "
                                                 "connect to TWS/Gateway at " +
                                                 address + " (client_id=2001): "));
    EXPECT_THAT(failed[0], HasSubstr("Connection refused"));
    EXPECT_THAT(failed[0], ::testing::EndsWith(
                               " \u2014 is TWS/Gateway running and accepting API connections?"));
}

TEST(IbkrConnectBinary, LiveAccountIsRefusedByTheGuard) {
    SimProcess sim(paper_account({{"accounts", {"U555", "DU1"}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, with_broker({"status"}), ibkr_setup(sim));

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("Connection failed: live account guard: account U555 is not a "
                                   "paper account (paperMoney=Some(false)). Set allow_live = true "
                                   "to trade on live accounts.\n"));
}

TEST(IbkrConnectBinary, AServerThatNeverAnswersThePositionsStillGivesAStatus) {
    SimProcess sim(
        paper_account({{"requests", {{{"message", "REQ_POSITIONS"}, {"action", "ignore"}}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, with_broker({"status"}), ibkr_setup(sim));

    // What arrived is shown; the status says the positions are missing, not that there are none.
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Account:  DU123 (DU123)\nType:     Paper\nCurrency: USD\n"));
    EXPECT_THAT(run.out, HasSubstr("Equity:             100523.17\n"));
    EXPECT_THAT(run.out, HasSubstr("Positions: 0\nOrders:    2\n"));
    EXPECT_THAT(run.err, HasSubstr("[ibkr] failed to fetch positions: "));
    EXPECT_THAT(run.err, HasSubstr("WARNING: could not fetch positions; the report shows only what "
                                   "arrived.\n"));
}

}  // namespace
}  // namespace corvdesk::test
