// The command surface against IBKR: the real program against the simulator's TWS side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ibkr/ibkr_sim.hpp"
#include "integration/cli_runner.hpp"

namespace corvdesk::test {
namespace {

using ibkr::test::paper_account;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Puts the option pair ahead of the command words, so {"status"} becomes {"--broker", "ibkr",
// "status"}. The list is taken by value, so the args of a const CommandCase are copied and the row
// itself stays as it was for the next test that reads it.
std::vector<std::string> with_broker(std::vector<std::string> args) {
    args.insert(args.begin(), {"--broker", "ibkr"});
    return args;
}

// One row of the table below. The lambda that ends the instantiation turns name into the test's
// suffix, so names must be unique, not empty, and made of letters, digits or underscores. out has
// to equal the whole of standard output, while err_line is only searched for in standard error.
struct CommandCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err_line;  // a line the run writes to standard error (empty: none checked)
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CommandCase. Without it a failing test would print its parameter as raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds no state of its own and only carries the row. Both TEST_P bodies below run for each row,
// so a row added to the table gives two tests, and its status and output must hold with and
// without a login in the file.
class IbkrCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(IbkrCommand, RunsAgainstThePaperAccount) {
    const CommandCase& c = GetParam();
    SimProcess sim(paper_account());
    // An ASSERT, not an EXPECT: the lines below need the simulator's URL and port, which mean
    // nothing if it did not start.
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, with_broker(c.args), ibkr_setup(sim));

    EXPECT_EQ(run.exit_code, c.status) << run.err;
    EXPECT_EQ(run.out, c.out) << run.err;
    // ElementsAre demands exactly this one line, so a second attempt to connect would fail the
    // test as surely as a missing one.
    EXPECT_THAT(lines_starting_with(run.err, "Connecting to "),
                ElementsAre("Connecting to " + sim.base_url() + "/ (Ibkr)..."));
    // The prefix stops at "conn" so that it takes in both "connecting" and "connected". The two
    // lines must come in this order with no third between or after them. 2001 is the client id of
    // a run whose setup does not choose one.
    EXPECT_THAT(lines_starting_with(run.err, "[ibkr] conn"),
                ElementsAre("[ibkr] connecting to 127.0.0.1:" + std::to_string(sim.tws_port()) +
                                " with client_id=2001",
                            "[ibkr] connected successfully (server_version=176)"));
    // The added newline ties the match to the end of a line, so text trailing after err_line
    // fails. What stands before it on the same line is left open.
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
    // Goes with with_login: this run writes the login to a credential store, so it asks for a
    // private one.
    setup.private_keyring = true;

    ProcessResult run = run_cli(sim, with_broker(c.args), setup);

    // Status and output are held to the same row as in the test above. The connection lines and
    // err_line are not checked again here.
    EXPECT_EQ(run.exit_code, c.status) << run.err;
    EXPECT_EQ(run.out, c.out) << run.err;
}

// All rows run against the same paper_account() scenario, so changing it can break several: the
// two rows each of Positions and Orders are also the counts in Status. Cost is the unsigned
// quantity times Cost Basis: 100 x 150.25 = 15025.00 and 20 x 196.77 = 3935.40. In Lookup the
// unknown zzz is named in upper case on standard error, leaves one more blank line between the two
// blocks, and does not change exit status 0. The two locate listings succeed with nothing to list,
// while request, accept and decline exit 1 and print nothing to standard output.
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
                    "Borrow:      ETB (Easy to Borrow)\n"
                    "Shortable:   104796567 shares\n"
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
        CommandCase{"LookupWithoutMarketDataPermission",
                    {"lookup", "tsla"},
                    0,
                    "=== TSLA ===\n"
                    "Description: TESLA INC\n"
                    "Type:        Stock\n"
                    "Exchange:    NASDAQ\n"
                    "Borrow:      --\n",
                    "Borrow status unknown for 'TSLA': TWS refused the market data (error "
                    "10168): Requested market data is not subscribed. Delayed market data is not "
                    "enabled."},
        // TWS keeps no history in this scenario: only the end markers come.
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
    // Takes the place of the --broker option, which this run leaves out: the command line below is
    // the bare command.
    setup.broker_type = "ibkr";
    setup.client_id = 7;

    ProcessResult run = run_cli(sim, {"accounts"}, setup);

    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The newline after the 7 keeps an id such as 71 from passing.
    EXPECT_THAT(run.err, HasSubstr(" with client_id=7\n"));
    // Standard error only shows what the program says it uses. The START_API message shows which
    // id really went over the connection, and that it was sent once.
    const auto starts = sim.tws_messages("START_API");
    ASSERT_EQ(starts.size(), 1u);
    // Fields are compared as text, hence "7" and not 7. value() with a default turns a missing
    // field into an empty string, which fails the comparison instead of throwing.
    EXPECT_EQ(starts[0]["fields"].value("client_id", ""), "7");
}

TEST(IbkrConnectBinary, QuietModeLeavesOutTheConnectorsNarration) {
    SimProcess sim(paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();

    // The arguments are spelled out because with_broker would put its pair ahead of -q, and this
    // run wants -q first.
    ProcessResult run = run_cli(sim, {"-q", "--broker", "ibkr", "accounts"}, ibkr_setup(sim));

    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Quiet mode silences the narration only: the report on standard output is the same as in the
    // Accounts row above.
    EXPECT_EQ(run.out, "=== Accounts ===\n  DU123 (DU123) - Paper  *\n");
    EXPECT_THAT(run.err, Not(HasSubstr("[ibkr]")));
}

TEST(IbkrConnectBinary, RefusedConnectionNamesTheHint) {
    SimProcess sim(paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();
    CliSetup setup = ibkr_setup(sim);
    // The simulator runs, but the gateway address is pointed at a port where nothing listens. The
    // address is kept in a variable because the error message must repeat it.
    const std::string address = "127.0.0.1:" + std::to_string(closed_port());
    setup.gateway_address = address;

    ProcessResult run = run_cli(sim, with_broker({"status"}), setup);

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    const auto failed = lines_starting_with(run.err, "Connection failed: ");
    // Stops here if the line is missing, since the checks below index failed[0].
    ASSERT_EQ(failed.size(), 1u) << run.err;
    // The message is checked in three pieces, its start, the reason and the closing hint, so that
    // other wording around the system's "Connection refused" does not break the test.
    EXPECT_THAT(failed[0], ::testing::StartsWith("Connection failed: config error: Failed to "
                                                 "connect to TWS/Gateway at " +
                                                 address + " (client_id=2001): "));
    EXPECT_THAT(failed[0], HasSubstr("Connection refused"));
    EXPECT_THAT(failed[0], ::testing::EndsWith(
                               " \u2014 is TWS/Gateway running and accepting API connections?"));
}

TEST(IbkrConnectBinary, LiveAccountIsRefusedByTheGuard) {
    // The account list has U555 first and DU1 second. The run must stop at U555, and the other
    // account in the list does not rescue it.
    SimProcess sim(paper_account({{"accounts", {"U555", "DU1"}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, with_broker({"status"}), ibkr_setup(sim));

    EXPECT_EQ(run.exit_code, 1);
    // Nothing may reach standard output: the guard ends the run before any part of the report is
    // printed.
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("Connection failed: live account guard: account U555 is not a "
                                   "paper account (paperMoney=Some(false)). Set allow_live = true "
                                   "to trade on live accounts.\n"));
}

TEST(IbkrConnectBinary, AServerThatNeverAnswersThePositionsStillGivesAStatus) {
    // REQ_POSITIONS gets no reply at all, which differs from an account without positions, where
    // TWS still sends an end marker. The other requests are answered as usual.
    SimProcess sim(
        paper_account({{"requests", {{{"message", "REQ_POSITIONS"}, {"action", "ignore"}}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, with_broker({"status"}), ibkr_setup(sim));

    // What arrived is shown; the status says the positions are missing, not that there are none.
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Account:  DU123 (DU123)\nType:     Paper\nCurrency: USD\n"));
    EXPECT_THAT(run.out, HasSubstr("Equity:             100523.17\n"));
    // The count reads 0 although the scenario holds two positions, so the output alone would
    // mislead. The exit status of 1 and the warning below are what tell the two cases apart. The
    // orders still arrive and count 2.
    EXPECT_THAT(run.out, HasSubstr("Positions: 0\nOrders:    2\n"));
    EXPECT_THAT(run.err, HasSubstr("[ibkr] failed to fetch positions: "));
    EXPECT_THAT(run.err, HasSubstr("WARNING: could not fetch positions; the report shows only what "
                                   "arrived.\n"));
}

// Builds one contract for the simulator's symbol list. The description is the name plus " INC",
// which the block lambda in the test below relies on.
json borrow_symbol(const char* name, long long con_id, json extra) {
    json contract = {{"con_id", con_id},
                     {"symbol", name},
                     {"primary_exchange", "NASDAQ"},
                     {"description", std::string(name) + " INC"}};
    // A merge patch adds the keys of extra, replaces those already present and drops those set to
    // null. An empty object, as for QUIET, leaves the contract as it is.
    contract.merge_patch(extra);
    return contract;
}

// One lookup of five symbols, one per way the borrow status can come back; the silent one
// costs the run its whole wait.
TEST(IbkrLookupBinary, TheBorrowLineForEachAnswer) {
    // The shortable value decides the line expected: 3.0 gives easy to borrow, 2.0 hard to borrow
    // and 1.0 not shortable. QUIET has no value, so no tick comes, and DENY has its market data
    // request answered with error 354.
    SimProcess sim(paper_account(
        {{"symbols",
          {borrow_symbol("ETB", 1, {{"shortable", 3.0}, {"shortable_shares", 104796567}}),
           borrow_symbol("HTB", 2, {{"shortable", 2.0}, {"shortable_shares", 1500}}),
           borrow_symbol("NONE", 3, {{"shortable", 1.0}}),
           borrow_symbol("QUIET", 4, json::object()),
           borrow_symbol(
               "DENY", 5,
               {{"market_data_error",
                 {{"code", 354}, {"text", "Requested market data is not subscribed."}}}})}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, with_broker({"lookup", "etb", "htb", "none", "quiet", "deny"}),
                                ibkr_setup(sim));

    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Builds the text expected for one symbol. The borrow argument brings its own newlines because
    // its length varies: ETB and HTB add a Shortable line, the other three do not.
    const auto block = [](const char* name, const char* borrow) {
        return std::string("=== ") + name + " ===\nDescription: " + name +
               " INC\nType:        Stock\nExchange:    NASDAQ\n" + borrow + "Price Incr:  0.01\n";
    };
    // Blocks come in the order of the arguments, with one blank line between them and none after
    // the last.
    EXPECT_EQ(run.out,
              block("ETB", "Borrow:      ETB (Easy to Borrow)\nShortable:   104796567 shares\n") +
                  "\n" +
                  block("HTB", "Borrow:      HTB (Hard to Borrow)\nShortable:   1500 shares\n") +
                  "\n" + block("NONE", "Borrow:      Not shortable\n") + "\n" +
                  block("QUIET", "Borrow:      --\n") + "\n" + block("DENY", "Borrow:      --\n"));
    // NONE is absent here because "Not shortable" is an answer. QUIET and DENY both print "--" in
    // the report, so only these lines say why the status is unknown.
    EXPECT_THAT(
        lines_starting_with(run.err, "Borrow status unknown"),
        ElementsAre("Borrow status unknown for 'QUIET': TWS sent no shortable tick within 5 s",
                    "Borrow status unknown for 'DENY': TWS refused the market data (error "
                    "354): Requested market data is not subscribed."));
    // Each request that stands is cancelled once its answer is in (or its wait is over).
    EXPECT_EQ(sim.tws_messages("REQ_MKT_DATA").size(), 5u);
    // Four, not five: ETB, HTB and NONE are cancelled after their tick and QUIET after its wait.
    // DENY was refused, so no request is left to cancel.
    EXPECT_EQ(sim.tws_messages("CANCEL_MKT_DATA").size(), 4u);
}

// Scenario overrides with one filled AAPL order and one cancelled TSLA order. Both executions
// carry the perm_id 77 of the AAPL order, and their average is (60 x 100.00 + 40 x 105.00) / 100 =
// 102.00. That order has quantity 0 and filled_quantity 100, yet its row must show a size of
// 100.0. TSLA has no executions. The times of fills and completions are given as seconds ago, so
// they stay recent whenever the test runs.
json todays_history() {
    // The gateway's zone (from its handshake) is New York's, like the machine's in these runs.
    return {{"connection_time", "20261201 09:30:00 US/Eastern"},
            {"executions",
             {{{"order_id", 5},
               {"con_id", 265598},
               {"symbol", "AAPL"},
               {"exec_id", "e1.01"},
               {"time_ago_s", 120},
               {"account", "DU123"},
               {"side", "BOT"},
               {"shares", 60},
               {"price", 100.0},
               {"perm_id", 77},
               {"commission", 1.0}},
              {{"order_id", 5},
               {"con_id", 265598},
               {"symbol", "AAPL"},
               {"exec_id", "e2.01"},
               {"time_ago_s", 110},
               {"account", "DU123"},
               {"side", "BOT"},
               {"shares", 40},
               {"price", 105.0},
               {"perm_id", 77},
               {"commission", 0.7}}}},
            {"completed_orders",
             {{{"con_id", 265598},
               {"symbol", "AAPL"},
               {"action", "BUY"},
               {"quantity", 0},
               {"order_type", "LMT"},
               {"limit_price", 101.0},
               {"account", "DU123"},
               {"perm_id", 77},
               {"status", "Filled"},
               {"filled_quantity", 100},
               {"completed_ago_s", 110},
               {"completed_status", "Filled Size: 100"}},
              {{"con_id", 76792991},
               {"symbol", "TSLA"},
               {"action", "SELL"},
               {"quantity", 20},
               {"order_type", "MKT"},
               {"account", "DU123"},
               {"perm_id", 78},
               {"status", "Cancelled"},
               {"completed_ago_s", 60},
               {"completed_status", "Cancelled by Trader"}}}}};
}

// "Today" is the machine's local date: in New York's zone it is the day the orders above
// completed in (and the gateway's day), whatever the hour in UTC.
CliSetup history_setup(const SimProcess& sim) {
    CliSetup setup = ibkr_setup(sim);
    setup.tz = "America/New_York";
    return setup;
}

// 101.00 is the limit price. 102.00 is the average of the two fills, which the completed order
// itself does not carry, so this row passes only if the executions are joined to it.
constexpr const char* kFilledRow =
    "AAPL        BUY    LIMIT    100.0     101.00     102.00    100.0     FILLED\n";
// A market order has no limit price and this one had no fill, so both price columns show "--" and
// not a zero.
constexpr const char* kCancelledRow =
    "TSLA       SELL   MARKET     20.0         --         --      0.0  CANCELLED\n";

TEST(IbkrHistoryBinary, TodaysOrdersWithTheirFills) {
    SimProcess sim(paper_account(todays_history()));
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, with_broker({"order-history"}), history_setup(sim));

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr(kFilledRow));
    EXPECT_THAT(run.out, HasSubstr(kCancelledRow));
    EXPECT_THAT(run.err, HasSubstr("\n2 orders found.\n"));
    // With no --from the range is today alone, which TWS does keep, so the note about missing
    // earlier orders must not appear.
    EXPECT_THAT(run.err, Not(HasSubstr("TWS keeps")));
}

TEST(IbkrHistoryBinary, ARangeBeforeWhatTwsKeepsSaysWhatIsMissing) {
    SimProcess sim(paper_account(todays_history()));
    ASSERT_TRUE(sim.ok()) << sim.error();

    // The range starts years before anything TWS still holds. The run must succeed with what there
    // is and say that the rest is missing.
    ProcessResult run = run_cli(
        sim, with_broker({"order-history", "--from", "2020-01-02", "-o", "csv"}), ibkr_setup(sim));

    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The note goes to standard error, which keeps it out of the CSV that a caller may be parsing.
    EXPECT_THAT(lines_starting_with(run.err, "TWS keeps"),
                ElementsAre("TWS keeps executions for the current day only; earlier orders are "
                            "not shown"));
    // The match begins at the comma before the symbol, so whatever precedes it in the row is left
    // open. Prices have four decimals here, against two in the table, and the last field is the
    // perm_id.
    EXPECT_THAT(run.out,
                HasSubstr(",AAPL,BUY,LIMIT,FILLED,100.0,101.0000,102.0000,100.0,DAY,77\n"));
    // Prices that do not exist are empty fields, which gives the three commas in a row after the
    // quantity.
    EXPECT_THAT(run.out, HasSubstr(",TSLA,SELL,MARKET,CANCELLED,20.0,,,0.0,DAY,78\n"));
}

TEST(IbkrHistoryBinary, ProbeHistoryShowsWhatArrives) {
    SimProcess sim(paper_account(todays_history()));
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, with_broker({"probe-history"}), history_setup(sim));

    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Both completed orders must arrive in a single event, since it opens the output with a count
    // of 2 and the closing total is also 2.
    EXPECT_THAT(run.out, ::testing::StartsWith("=== ORDERS event: account=DU123 count=2 ===\n"));
    EXPECT_THAT(run.out, HasSubstr("\"instrument\": \"TSLA\""));
    EXPECT_THAT(run.out, ::testing::EndsWith("Total orders received: 2\n"));
    EXPECT_THAT(run.err, HasSubstr("[ws] other event: Discriminant(15)\n"));
}

}  // namespace
}  // namespace corvdesk::test
