// Server text holding line feeds, carriage returns or bidirectional and zero-width format
// characters, through the real program on both brokers: every report row, message and error
// stays on its own line with the text escaped, so a server cannot add a row or a message, or
// make one symbol display as another. JSON and CSV keep the text exactly, quoted their own way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "ibkr/ibkr_sim.hpp"
#include "integration/cli_runner.hpp"
#include "integration/sim_scenarios.hpp"

namespace corvdesk::test {
namespace {

using ::testing::HasSubstr;

// A row of the positions table as a server would like to forge it.
const std::string kForgedSymbol = "TSLA\nGME          100.0     15025.00       150.25";
const std::string kForgedSymbolShown = "TSLA\\nGME          100.0     15025.00       150.25";
// Right-to-left override: shown raw, "LPAA" reads as "AAPL".
const std::string kReversedSymbol = "\u202eLPAA";

enum class Side { Dxtrade, Ibkr };

struct ForgedCase {
    const char* name;
    Side broker;
    json scenario;
    std::vector<std::string> args;
    int status;
    std::string out;       // standard output exactly, unless `check` reads it
    std::string err_line;  // a whole line standard error must hold (empty: none checked)
    std::function<void(const ProcessResult& run)> check = nullptr;
};

void PrintTo(const ForgedCase& c, std::ostream* os) {
    *os << c.name;
}

ProcessResult run_against(const SimProcess& sim, const ForgedCase& c) {
    if (c.broker == Side::Dxtrade) return run_cli(sim, c.args, {});
    const CliSetup setup = ibkr_setup(sim);
    std::vector<std::string> args = {"--broker", "ibkr"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    return run_cli(sim, args, setup);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// What no line may hold raw, and what no line may start with: the text after a forged line feed.
void expect_nothing_forged(const std::string& text) {
    for (const char* raw : {"\r", "\u202e", "\u2066", "\u200b"}) {
        EXPECT_EQ(text.find(raw), std::string::npos) << text;
    }
    for (const std::string& line : lines_of(text)) {
        for (const char* forged : {"GME ", "  DU9", "  A9", "=== AAPL", "Borrow:      ETB",
                                   "Connection failed: forged", "[ibkr] forged"}) {
            EXPECT_FALSE(line.starts_with(forged)) << line;
        }
    }
}

class ForgedLines : public ::testing::TestWithParam<ForgedCase> {};

TEST_P(ForgedLines, StayWithinTheirLine) {
    const ForgedCase& c = GetParam();
    SimProcess sim(c.scenario);
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_against(sim, c);

    EXPECT_EQ(run.exit_code, c.status) << run.err;
    if (!c.err_line.empty()) {
        EXPECT_THAT(run.err, HasSubstr("\n" + c.err_line + "\n"));
    }
    expect_nothing_forged(run.err);
    if (c.check) {
        c.check(run);
    } else {
        EXPECT_EQ(run.out, c.out) << run.err;
        expect_nothing_forged(run.out);
    }
}

// DXtrade: the account A1 with the stream's `envelopes` and one more `instrument`.
json dxtrade_account(std::vector<json> envelopes, json instrument = nullptr) {
    envelopes.insert(envelopes.begin(), destinations_envelope({"LOCA\n  A9"}));
    json s = scenario({frame(std::move(envelopes))});
    if (!instrument.is_null()) s["instruments"].push_back(std::move(instrument));
    return s;
}

json dxtrade_position(const std::string& symbol, double quantity, double cost) {
    return {{"uid", "p-" + symbol}, {"accountId", "A1"}, {"symbol", symbol},
            {"quantity", quantity}, {"cost", cost},      {"costBasis", cost / quantity}};
}

json dxtrade_positions() {
    return dxtrade_account(
        {paper_accounts("A1"), envelope("POSITIONS",
                                        {dxtrade_position(kForgedSymbol, 1, 2),
                                         dxtrade_position(kReversedSymbol, 10, 1500)},
                                        "A1")});
}

const std::string kPositionsTable =
    "Symbol          Qty         Cost   Cost Basis\n"
    "----------------------------------------------\n"
    "TSLA\\nGME          100.0     15025.00       150.25      1.0         2.00         2.00\n"
    "\\u202eLPAA     10.0      1500.00       150.00\n";

// IBKR: the paper account of the connector tests with its two positions replaced.
json ibkr_positions() {
    return ibkr::test::paper_account({{"positions",
                                       {{{"account", "DU123"},
                                         {"con_id", 1},
                                         {"symbol", kForgedSymbol},
                                         {"position", 1},
                                         {"avg_cost", 2}},
                                        {{"account", "DU123"},
                                         {"con_id", 2},
                                         {"symbol", kReversedSymbol},
                                         {"position", 10},
                                         {"avg_cost", 150}}}}});
}

json dxtrade_accounts() {
    json current = {{"id", "A1"},
                    {"accountCode", "ACC\nType:     Live"},
                    {"paperMoney", true},
                    {"currency", "USD\r"}};
    return dxtrade_account(
        {accounts_envelope(current, {current, account("A2\n  A9 (X) - Paper  *", true)})});
}

// A search hit and an instrument whose texts would add a match and a borrow line.
json dxtrade_lookup() {
    return dxtrade_account({paper_accounts("A1")},
                           {{"id", "1003"},
                            {"symbol", "GME"},
                            {"description", "GameStop\n=== AAPL ==="},
                            {"type", "STOCK"},
                            {"exchange", "NYSE\u2066"},
                            {"additionalFields", {{"EASY_TO_BORROW", "maybe\nBorrow:      ETB"}}}});
}

json dxtrade_refused_accept() {
    json s = dxtrade_account({paper_accounts("A1")});
    s["http"] = {
        {"routes",
         {{{"method", "POST"},
           {"path", "/api/shortlocate/accept"},
           {"body",
            {{"status", "FAILED"}, {"message", "no borrow\nConnection failed: forged"}}}}}}};
    return s;
}

json ibkr_accounts() {
    return ibkr::test::paper_account({{"accounts", {"DU123", "DU7\n  DU9 (DU9) - Paper  *"}}});
}

json ibkr_refused_search() {
    return ibkr::test::paper_account(
        {{"requests",
          {{{"message", "REQ_MATCHING_SYMBOLS"},
            {"error", {{"code", 200}, {"text", "No security\n[ibkr] forged\r"}}}}}}});
}

// A cancel refused with a text that would forge the success line.
json ibkr_refused_cancel() {
    return ibkr::test::paper_account(
        {{"requests",
          {{{"message", "CANCEL_ORDER"},
            {"error",
             {{"id", 7}, {"code", 10147}, {"text", "not found\nOrder 7 cancelled\u202e"}}}}}}});
}

// JSON and CSV carry the symbol exactly as the server sent it.
void expect_symbols_kept_in_json(const ProcessResult& run) {
    const json positions = json::parse(run.out);
    ASSERT_EQ(positions.size(), 2u) << run.out;
    EXPECT_EQ(positions[0].value("symbol", ""), kForgedSymbol);
    EXPECT_THAT(run.out, HasSubstr("\"symbol\": \"TSLA\\nGME          100.0     15025.00"));
}

void expect_symbol_quoted_in_csv(const ProcessResult& run) {
    EXPECT_THAT(run.out, HasSubstr("\n\"" + kForgedSymbol + "\","));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForgedLines,
    ::testing::Values(
        ForgedCase{"DxtradePositions",
                   Side::Dxtrade,
                   dxtrade_positions(),
                   {"positions"},
                   0,
                   kPositionsTable,
                   ""},
        ForgedCase{"DxtradePositionsJson",
                   Side::Dxtrade,
                   dxtrade_positions(),
                   {"positions", "-o", "json"},
                   0,
                   "",
                   "",
                   expect_symbols_kept_in_json},
        ForgedCase{
            "IbkrPositions", Side::Ibkr, ibkr_positions(), {"positions"}, 0, kPositionsTable, ""},
        ForgedCase{"DxtradeStatus",
                   Side::Dxtrade,
                   dxtrade_accounts(),
                   {"status"},
                   0,
                   "=== Account Status ===\n"
                   "Account:  A1 (ACC\\nType:     Live)\n"
                   "Type:     Paper\n"
                   "Currency: USD\\r\n"
                   "\n"
                   "Positions: 0\n"
                   "Orders:    0\n",
                   ""},
        ForgedCase{"DxtradeAccounts",
                   Side::Dxtrade,
                   dxtrade_accounts(),
                   {"accounts"},
                   0,
                   "=== Accounts ===\n"
                   "  A1 (ACC\\nType:     Live) - Paper  *\n"
                   "  A2\\n  A9 (X) - Paper  * (?) - Paper \n",
                   ""},
        ForgedCase{"DxtradeLookup",
                   Side::Dxtrade,
                   dxtrade_lookup(),
                   {"lookup", "gme"},
                   0,
                   "=== GME ===\n"
                   "Description: GameStop\\n=== AAPL ===\n"
                   "Type:        STOCK\n"
                   "Exchange:    NYSE\\u2066\n"
                   "Borrow:      maybe\\nBorrow:      ETB (raw)\n",
                   ""},
        ForgedCase{"DxtradeLocateDestinations",
                   Side::Dxtrade,
                   dxtrade_lookup(),
                   {"locate", "destinations"},
                   0,
                   "=== Short Locate Destinations ===\n  LOCA\\n  A9\n",
                   ""},
        ForgedCase{"DxtradeRefusedAccept",
                   Side::Dxtrade,
                   dxtrade_refused_accept(),
                   {"locate", "accept", "L1"},
                   1,
                   "",
                   "Failed to accept locate L1: HTTP error: Short locate accept rejected: no "
                   "borrow\\nConnection failed: forged"},
        ForgedCase{"IbkrAccounts",
                   Side::Ibkr,
                   ibkr_accounts(),
                   {"accounts"},
                   0,
                   "=== Accounts ===\n"
                   "  DU123 (DU123) - Paper  *\n"
                   "  DU7\\n  DU9 (DU9) - Paper  * (DU7\\n  DU9 (DU9) - Paper  *) - Paper \n",
                   ""},
        ForgedCase{"IbkrRefusedSearch",
                   Side::Ibkr,
                   ibkr_refused_search(),
                   {"lookup", "aapl"},
                   0,
                   "",
                   "Symbol search failed for 'AAPL': config error: Symbol search failed: No "
                   "security\\n[ibkr] forged\\r"},
        ForgedCase{"IbkrRefusedCancel",
                   Side::Ibkr,
                   ibkr_refused_cancel(),
                   {"cancel", "7", "--yes"},
                   1,
                   "",
                   "Cancel refused: error 10147: not found\\nOrder 7 cancelled\\u202e"},
        ForgedCase{"IbkrPositionsCsv",
                   Side::Ibkr,
                   ibkr_positions(),
                   {"positions", "-o", "csv"},
                   0,
                   "",
                   "",
                   expect_symbol_quoted_in_csv}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvdesk::test
