/*
 * Checks the text, exit status and warnings that run_status, run_positions, run_orders and
 * run_accounts produce from a connect outcome. Builder functions fill an AccountState with chosen
 * edge cases, and a parameterised test passes it to one report in table format and compares the
 * complete output. A second test adds fetch failures to an empty state and varies the format. The
 * outcomes hold null in place of a broker and a stream, so a report has to work from the snapshot
 * alone. Output goes to string streams, which keeps the report and the warnings apart.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands/commands.hpp"

namespace corvdesk::cli {
namespace {

using Report = int (*)(const ConnectOutcome&, CommandIo&, OutputFormat);

// One row of the parameter table. The state is held by value and built when the table is, so a
// case shares nothing with its neighbours.
struct ReportCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    Report report;
    AccountState state;
    const char* expected;
};

// Takes the optional fields as arguments so that a case can tell "absent" from "present but
// empty": std::nullopt for types and an empty vector are different inputs, although the accounts
// report prints nothing for either.
AccountInfo account(std::string id, std::optional<std::string> code, std::optional<bool> paper,
                    std::optional<std::vector<std::string>> types = {},
                    std::optional<std::string> currency = {}) {
    AccountInfo info;
    info.id = std::move(id);
    info.account_code = std::move(code);
    info.paper_money = paper;
    info.trade_asset_types = std::move(types);
    info.currency = std::move(currency);
    return info;
}

// Fills the fields the status report prints, with amounts chosen for their rounding to two
// decimals.
AccountState status_full() {
    AccountState state;
    state.current_account = account("1001", "DEMO1", true, {}, "USD");
    AccountMetrics metrics;
    // 25000.125 is exact in binary and lies halfway between two results, so it shows how ties go:
    // to the even digit, 25000.12.
    metrics.equity = 25000.125;
    // -2.675 has no exact double; the stored value lies slightly nearer zero, so it prints as
    // -2.67 and not -2.68.
    metrics.cash_without_loan = -2.675;
    metrics.open_pl = 0.0;
    // A large amount has to print in full, as 1234567890.50, without an exponent or digit
    // grouping.
    metrics.initial_margin = 1234567890.5;
    state.metrics = metrics;
    // The status report prints just the counts of positions and orders, so default-constructed
    // entries are enough.
    state.positions.resize(2);
    state.orders.resize(1);
    return state;
}

// With no metrics the whole metrics block is left out, not printed as zeros. The missing code
// prints as "?", the unknown paper flag as Live, and the missing currency drops its line.
AccountState status_without_metrics() {
    AccountState state;
    state.current_account = account("1002", std::nullopt, std::nullopt);
    return state;
}

// Four positions that cover the choice of the name shown in the first column: the symbol, else the
// position key, else "?".
AccountState positions_state() {
    AccountState state;
    Position by_symbol;
    by_symbol.symbol = "AAPL";
    by_symbol.quantity = 100.0;
    by_symbol.cost = 18950.5;
    // 189.505 has no exact double either, and the expected cell is 189.50.
    by_symbol.cost_basis = 189.505;
    Position by_key;
    // No symbol is set here, so the row is labelled with the key's second value, P1.
    by_key.position_key = PositionKey{std::nullopt, "P1"};
    // Quantities print with one decimal; -5.25 is an exact tie and goes to the even digit, -5.2.
    by_key.quantity = -5.25;
    Position nothing;
    Position wide;
    // Twelve characters are wider than the symbol column. The name is kept whole and the rest of
    // its row moves right by two places, where cutting it could make two symbols look alike.
    wide.symbol = "VERYLONGSYMB";
    wide.quantity = 1.0;
    state.positions = {by_symbol, by_key, nothing, wide};
    return state;
}

// Four orders that cover where the quantity and price come from: the first leg when there is one,
// otherwise the order itself.
AccountState orders_state() {
    AccountState state;
    Order two_legs;
    two_legs.instrument = "MSFT";
    two_legs.side = "BUY";
    two_legs.order_type = "LIMIT";
    two_legs.status = "WORKING";
    OrderLeg first;
    first.quantity = 10.0;
    first.price = 401.255;
    // The second leg has its own numbers so that a report that read the last leg, or added the
    // legs up, would show something other than 10.0 and 401.25.
    OrderLeg second;
    second.quantity = 99.0;
    second.price = 1.0;
    two_legs.legs = std::vector<OrderLeg>{first, second};
    // Differs from the first leg's 10.0 on purpose: the row shows 10.0, which proves that the leg
    // goes before the order's own quantity.
    two_legs.quantity = 77.0;

    Order no_legs;
    no_legs.instrument = "TSLA";
    no_legs.quantity = 3.0;
    no_legs.limit_price = 250.5;
    // A leg list that is present but empty must not be indexed. With no order values to use
    // either, the row prints 0.0 and 0.00.
    Order empty_legs;
    empty_legs.legs = std::vector<OrderLeg>{};
    Order leg_without_values;
    leg_without_values.legs = std::vector<OrderLeg>{OrderLeg{}};
    // The leg exists but has no price, and the row prints 0.00, not 9.00: an order with a leg does
    // not fall back to its limit price.
    leg_without_values.limit_price = 9.0;
    state.orders = {two_legs, no_legs, empty_legs, leg_without_values};
    return state;
}

// The same three accounts with or without a current one, so the two expected texts differ just by
// the "*" marker.
AccountState accounts_state(bool with_current) {
    AccountState state;
    state.accounts = {account("1001", "DEMO1", true, std::vector<std::string>{"STOCK", "OPTION"}),
                      account("1002", std::nullopt, std::nullopt),
                      account("1003", "LIVE3", false, std::vector<std::string>{})};
    // Matches the second account by id but has another code and paper flag. The expected row is
    // still "1002 (?) - Live  *", so the marker depends on the id and the row's text comes from
    // the list entry.
    if (with_current) state.current_account = account("1002", "X", true);
    return state;
}

// Server text holding line breaks and format characters, in every text cell of the reports: a
// record stays on its one line and a symbol cannot pass for another.
AccountState forged_state() {
    AccountState state;
    // The id carries a made-up account line and the currency a made-up heading. No metrics are
    // set, so a metrics heading on a line of its own could come only from that text.
    state.current_account =
        account("A1\nAccount:  A9 (X)", "C\r\n", true, {}, "USD\n--- Metrics ---");
    state.accounts = {account("A1\n  A9 (X) - Live", "C\u202eLPAA", true,
                              std::vector<std::string>{"STOCK\n", "OPT\u2066ION"}),
                      account("A2", "\u200bAAPL", false)};
    Position forged;
    // After the line feed comes text laid out like a complete GME row. Escaped, it stays inside
    // the first cell and the real values, 1.0 and 0.00, follow it on the same line.
    forged.symbol = "TSLA\nGME          100.0     15025.00       150.25";
    forged.quantity = 1.0;
    Position by_key;
    // The fallback label needs the same escaping as a symbol, so this position has just a key.
    by_key.position_key = PositionKey{std::nullopt, "P\r1"};
    Order order;
    order.instrument = "MSFT\nAAPL";
    order.side = "BUY\r";
    order.order_type = "LIM\u202dIT";
    order.status = "WORKING\n";
    state.positions = {forged, by_key};
    state.orders = {order};
    return state;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReportCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

class Reports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Reports, PrintTheSnapshot) {
    // The nulls stand where a live connection would put its broker and stream; a report that used
    // either would crash here.
    ConnectOutcome outcome{GetParam().state, nullptr, nullptr};
    std::ostringstream out, err;
    CommandIo io{out, err};
    EXPECT_EQ(GetParam().report(outcome, io, OutputFormat::Table), 0);
    // The complete text is compared, so padding, trailing spaces and the final line feed are part
    // of what is fixed.
    EXPECT_EQ(out.str(), GetParam().expected);
    EXPECT_EQ(err.str(), "");
}

// The prefix makes this suite "Cases/Reports", so it does not clash with the plain TEST that also
// uses the name Reports. In the forged cases a doubled backslash in the expected text stands for
// one printed backslash: \\n is two visible characters, not a line break.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reports,
    ::testing::Values(ReportCase{"StatusFull", run_status, status_full(),
                                 "=== Account Status ===\n"
                                 "Account:  1001 (DEMO1)\n"
                                 "Type:     Paper\n"
                                 "Currency: USD\n"
                                 "\n"
                                 "--- Metrics ---\n"
                                 "Equity:              25000.12\n"
                                 "Cash Balance:           -2.67\n"
                                 "Open P&L:                0.00\n"
                                 "Initial Margin:  1234567890.50\n"
                                 "\n"
                                 "Positions: 2\n"
                                 "Orders:    1\n"},
                      ReportCase{"StatusWithoutMetrics", run_status, status_without_metrics(),
                                 "=== Account Status ===\n"
                                 "Account:  1002 (?)\n"
                                 "Type:     Live\n"
                                 "\n"
                                 "Positions: 0\n"
                                 "Orders:    0\n"},
                      ReportCase{"StatusWithoutAccount", run_status, AccountState{},
                                 "=== Account Status ===\n\nPositions: 0\nOrders:    0\n"},
                      ReportCase{"Positions", run_positions, positions_state(),
                                 "Symbol          Qty         Cost   Cost Basis\n"
                                 "----------------------------------------------\n"
                                 "AAPL          100.0     18950.50       189.50\n"
                                 "P1             -5.2         0.00         0.00\n"
                                 "?               0.0         0.00         0.00\n"
                                 "VERYLONGSYMB      1.0         0.00         0.00\n"},
                      ReportCase{"NoPositions", run_positions, AccountState{},
                                 "No open positions.\n"},
                      ReportCase{"Orders", run_orders, orders_state(),
                                 "Symbol       Side     Type      Qty      Price     Status\n"
                                 "---------------------------------------------------------\n"
                                 "MSFT          BUY    LIMIT     10.0     401.25    WORKING\n"
                                 "TSLA            ?        ?      3.0     250.50          ?\n"
                                 "?               ?        ?      0.0       0.00          ?\n"
                                 "?               ?        ?      0.0       0.00          ?\n"},
                      ReportCase{"NoOrders", run_orders, AccountState{}, "No pending orders.\n"},
                      ReportCase{"AccountsWithCurrent", run_accounts, accounts_state(true),
                                 "=== Accounts ===\n"
                                 "  1001 (DEMO1) - Paper STOCK, OPTION\n"
                                 "  1002 (?) - Live  *\n"
                                 "  1003 (LIVE3) - Live \n"},
                      ReportCase{"AccountsWithoutCurrent", run_accounts, accounts_state(false),
                                 "=== Accounts ===\n"
                                 "  1001 (DEMO1) - Paper STOCK, OPTION\n"
                                 "  1002 (?) - Live \n"
                                 "  1003 (LIVE3) - Live \n"},
                      ReportCase{"NoAccounts", run_accounts, AccountState{}, "=== Accounts ===\n"},
                      ReportCase{"StatusWithForgedText", run_status, forged_state(),
                                 "=== Account Status ===\n"
                                 "Account:  A1\\nAccount:  A9 (X) (C\\r\\n)\n"
                                 "Type:     Paper\n"
                                 "Currency: USD\\n--- Metrics ---\n"
                                 "\n"
                                 "Positions: 2\n"
                                 "Orders:    1\n"},
                      ReportCase{"PositionsWithForgedText", run_positions, forged_state(),
                                 "Symbol          Qty         Cost   Cost Basis\n"
                                 "----------------------------------------------\n"
                                 "TSLA\\nGME          100.0     15025.00       150.25      1.0 "
                                 "        0.00         0.00\n"
                                 "P\\r1            0.0         0.00         0.00\n"},
                      ReportCase{"OrdersWithForgedText", run_orders, forged_state(),
                                 "Symbol       Side     Type      Qty      Price     Status\n"
                                 "---------------------------------------------------------\n"
                                 "MSFT\\nAAPL  BUY\\r LIM\\u202dIT      0.0       0.00  "
                                 "WORKING\\n\n"},
                      ReportCase{"AccountsWithForgedText", run_accounts, forged_state(),
                                 "=== Accounts ===\n"
                                 "  A1\\n  A9 (X) - Live (C\\u202eLPAA) - Paper STOCK\\n, "
                                 "OPT\\u2066ION\n"
                                 "  A2 (\\u200bAAPL) - Live \n"}),
    [](const auto& info) { return info.param.name; });

// What the connect could not fetch: the report shows what arrived, then a warning naming what is
// missing, and the run fails; a report that shows none of the missing data is unaffected.
TEST(Reports, FailedFetchesWarnAndFailTheReportsThatShowThem) {
    // Unlike ReportCase this also sets the format, the failed fetches and the expected status, so
    // success and failure go through one loop.
    struct Case {
        const char* name;
        Report report;
        OutputFormat format;
        FetchFailures failed;
        int status;
        std::string out;
        std::string err;
    };
    // Used with two reports: status turns it into one warning that joins the three names, while
    // accounts shows none of that data and still returns 0.
    const FetchFailures all{.positions = true, .orders = true, .account_summary = true};
    const std::vector<Case> cases = {
        {"positions as JSON",
         run_positions,
         OutputFormat::Json,
         {.positions = true},
         1,
         "[]",
         "WARNING: could not fetch positions; the report shows only what arrived.\n"},
        {"positions table",
         run_positions,
         OutputFormat::Table,
         {.positions = true},
         1,
         "No open positions.\n",
         "WARNING: could not fetch positions; the report shows only what arrived.\n"},
        {"positions, when only orders failed",
         run_positions,
         OutputFormat::Table,
         {.orders = true},
         0,
         "No open positions.\n",
         ""},
        {"orders",
         run_orders,
         OutputFormat::Table,
         {.orders = true},
         1,
         "No pending orders.\n",
         "WARNING: could not fetch open orders; the report shows only what arrived.\n"},
        {"status with a refused summary",
         run_status,
         OutputFormat::Table,
         {.account_summary = true},
         1,
         "=== Account Status ===\n",
         "WARNING: could not fetch the account summary; the report shows only what arrived.\n"},
        {"status with all three", run_status, OutputFormat::Csv, all, 1, "",
         "WARNING: could not fetch positions, open orders and the account summary; the report "
         "shows only what arrived.\n"},
        {"accounts", run_accounts, OutputFormat::Table, all, 0, "=== Accounts ===\n", ""},
    };
    for (const Case& c : cases) {
        // The state is empty, so the differences between cases come from the failure flags, the
        // report and the format.
        ConnectOutcome outcome{AccountState{}, nullptr, nullptr, c.failed};
        std::ostringstream out, err;
        CommandIo io{out, err};
        EXPECT_EQ(c.report(outcome, io, c.format), c.status) << c.name;
        // Just the beginning is compared. The status case therefore checks that the report was
        // still printed, and leaves its body to the snapshot cases.
        EXPECT_TRUE(out.str().starts_with(c.out)) << c.name << ": " << out.str();
        EXPECT_EQ(err.str(), c.err) << c.name;
    }
}

}  // namespace
}  // namespace corvdesk::cli
