/*
 * Runs the symbol lookup against a fake broker whose search and instrument answers are set per
 * symbol. Each query is turned to upper case, searched, and then asked for instrument data, and
 * the two answers together fill one printed block. Missing values drop their line, except the
 * borrow line, which shows dashes instead. A symbol that fails is reported on the error stream and
 * does not stop the ones after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/commands/commands.hpp"
#include "commands/command_fixture.hpp"

namespace corvdesk::cli {
namespace {

using testing::CommandRun;
using ::testing::ElementsAre;
using testing::make_outcome;

SymbolSearchHit hit(const char* name, const char* description) {
    SymbolSearchHit h;
    h.name = name;
    h.description = description;
    h.instrument_type = "STOCK";
    h.exchange = "NASDAQ";
    return h;
}

Instrument with_fields(std::map<std::string, std::string> fields) {
    Instrument i;
    i.additional_fields = std::move(fields);
    return i;
}

TEST(Lookup, PrintsOneBlockPerSymbolInUpperCaseOrder) {
    CommandRun run;
    // The two keys disagree on purpose: EASY_TO_BORROW says yes and easyToBorrow says no. The
    // block shows ETB, so the upper-case key is read first.
    Instrument aapl = with_fields({{"EASY_TO_BORROW", "Y"}, {"easyToBorrow", "false"}});
    aapl.quantity_increment = 1.0;
    aapl.price_increment = 0.01;
    aapl.multiplier = 1.0;
    // Set to false rather than left empty, because an unset value prints no "Market Open" line at
    // all, as the TSLA block shows.
    aapl.open = false;
    run.broker->search_results["AAPL"] = std::vector<SymbolSearchHit>{hit("AAPL", "Apple Inc")};
    run.broker->instrument_results["AAPL"] = aapl;
    SymbolSearchHit bare;  // no name: the query stands in
    // Only the first hit is used. The second has a name and a description, and neither may appear
    // in the output.
    run.broker->search_results["TSLA"] = std::vector<SymbolSearchHit>{bare, hit("X", "y")};
    run.broker->instrument_results["TSLA"] = Instrument{};
    auto outcome = make_outcome(run.broker);

    EXPECT_EQ(run_lookup(outcome, {"aapl", "tsla"}, run.io), 0);

    EXPECT_EQ(run.out.str(),
              "=== AAPL ===\n"
              "Description: Apple Inc\n"
              "Type:        STOCK\n"
              "Exchange:    NASDAQ\n"
              "Borrow:      ETB (Easy to Borrow)\n"
              "Qty Incr:    1\n"
              "Price Incr:  0.01\n"
              "Multiplier:  1\n"
              "Market Open: No\n"
              "\n"
              "=== TSLA ===\n"
              "Borrow:      --\n");
    EXPECT_EQ(run.err.str(), "");
    // Both calls for one symbol are made before the next symbol starts, in the order the symbols
    // were given.
    EXPECT_THAT(run.broker->calls, ElementsAre("search_symbol AAPL", "get_instrument_info AAPL",
                                               "search_symbol TSLA", "get_instrument_info TSLA"));
}

TEST(Lookup, BorrowLineReadsTheFirstKnownKeyExactly) {
    struct Case {
        // The map itself is optional, so having no map and having an empty one are separate cases;
        // both give dashes.
        std::optional<std::map<std::string, std::string>> fields;
        const char* line;
    };
    // Values are matched exactly: "1" and "true" mean easy, "0" and "N" mean hard, and anything
    // else is shown raw, as with "TRUE", whose case does not fit. In the row with two keys,
    // easyToBorrow is "0" and easy_to_borrow is "true"; the result is HTB, so the first key found
    // decides.
    const Case cases[] = {
        {std::nullopt, "Borrow:      --\n"},
        {std::map<std::string, std::string>{}, "Borrow:      --\n"},
        {std::map<std::string, std::string>{{"other", "Y"}}, "Borrow:      --\n"},
        {std::map<std::string, std::string>{{"easyToBorrow", "1"}},
         "Borrow:      ETB (Easy to Borrow)\n"},
        {std::map<std::string, std::string>{{"easy_to_borrow", "N"}},
         "Borrow:      HTB (Hard to Borrow)\n"},
        {std::map<std::string, std::string>{{"easyToBorrow", "0"}, {"easy_to_borrow", "true"}},
         "Borrow:      HTB (Hard to Borrow)\n"},
        {std::map<std::string, std::string>{{"EASY_TO_BORROW", "TRUE"}},
         "Borrow:      TRUE (raw)\n"},
    };
    for (const Case& c : cases) {
        CommandRun run;
        Instrument instrument;
        instrument.additional_fields = c.fields;
        run.broker->search_results["XYZ"] = std::vector<SymbolSearchHit>{SymbolSearchHit{}};
        run.broker->instrument_results["XYZ"] = instrument;
        auto outcome = make_outcome(run.broker);
        run_lookup(outcome, {"xyz"}, run.io);
        EXPECT_EQ(run.out.str(), std::string("=== XYZ ===\n") + c.line);
    }
}

// A connector that learns the status from the broker leaves it in fields of its own, read only
// when none of the instrument-data keys is there.
TEST(Lookup, BorrowStatusLearnedFromTheBroker) {
    // The err text is compared whole, so a row with an empty one also proves that nothing was
    // reported.
    struct Case {
        const char* name;
        std::map<std::string, std::string> fields;
        const char* out;
        const char* err;
    };
    // Three words are known and others are shown raw. A share count adds a line of its own, even
    // when it is 0. BORROW_UNKNOWN carries a reason instead of a status: the block gets dashes and
    // the reason goes to the error stream. In the last row easyToBorrow wins over a contradicting
    // BORROW_STATUS.
    const Case cases[] = {
        {"easy",
         {{"BORROW_STATUS", "ETB"}, {"SHORTABLE_SHARES", "104796567"}},
         "Borrow:      ETB (Easy to Borrow)\nShortable:   104796567 shares\n",
         ""},
        {"hard", {{"BORROW_STATUS", "HTB"}}, "Borrow:      HTB (Hard to Borrow)\n", ""},
        {"none",
         {{"BORROW_STATUS", "NOT_SHORTABLE"}, {"SHORTABLE_SHARES", "0"}},
         "Borrow:      Not shortable\nShortable:   0 shares\n",
         ""},
        {"unknown word", {{"BORROW_STATUS", "MAYBE"}}, "Borrow:      MAYBE (raw)\n", ""},
        {"unknown",
         {{"BORROW_UNKNOWN", "TWS sent no shortable tick within 5 s"}},
         "Borrow:      --\n",
         "Borrow status unknown for 'XYZ': TWS sent no shortable tick within 5 s\n"},
        {"instrument data first",
         {{"easyToBorrow", "true"}, {"BORROW_STATUS", "NOT_SHORTABLE"}},
         "Borrow:      ETB (Easy to Borrow)\n",
         ""},
    };
    for (const Case& c : cases) {
        CommandRun run;
        run.broker->search_results["XYZ"] = std::vector<SymbolSearchHit>{SymbolSearchHit{}};
        Instrument instrument = with_fields(c.fields);
        // Gives every block a line after the borrow part, which fixes the place of the share count
        // between the two.
        instrument.price_increment = 0.01;
        run.broker->instrument_results["XYZ"] = instrument;
        auto outcome = make_outcome(run.broker);
        run_lookup(outcome, {"xyz"}, run.io);
        EXPECT_EQ(run.out.str(), std::string("=== XYZ ===\n") + c.out + "Price Incr:  0.01\n")
            << c.name;
        EXPECT_EQ(run.err.str(), c.err) << c.name;
    }
}

TEST(Lookup, FailuresOfOneSymbolAreReportedAndTheNextOneRuns) {
    CommandRun run;
    run.broker->search_results["BAD"] = std::unexpected(BrokerError::http("HTTP 500 from u: x"));
    run.broker->search_results["GONE"] = std::vector<SymbolSearchHit>{};
    // HALF is found by the search but has no instrument answer set, so the second call fails after
    // the first part of its block has been printed.
    run.broker->search_results["HALF"] = std::vector<SymbolSearchHit>{hit("HALF", "h")};
    run.broker->search_results["OK"] = std::vector<SymbolSearchHit>{SymbolSearchHit{}};
    run.broker->instrument_results["OK"] = Instrument{};
    auto outcome = make_outcome(run.broker);

    EXPECT_EQ(run_lookup(outcome, {"bad", "gone", "half", "ok"}, run.io), 0);

    // A blank line goes before every symbol but the first, even one that prints no block. BAD
    // comes first and adds none, GONE and HALF add one each, hence the two at the start. HALF has
    // no borrow line, because its instrument data never came.
    EXPECT_EQ(run.out.str(),
              "\n\n=== HALF ===\nDescription: h\nType:        STOCK\nExchange:    NASDAQ\n"
              "\n=== OK ===\nBorrow:      --\n");
    EXPECT_EQ(run.err.str(),
              "Symbol search failed for 'BAD': HTTP error: HTTP 500 from u: x\n"
              "No results for 'GONE'\n"
              "Instrument info failed for 'HALF': HTTP error: no such instrument\n");
}

TEST(Lookup, QueriesUseFullUnicodeUpperCase) {
    CommandRun run;
    auto outcome = make_outcome(run.broker);
    // The sharp s becomes two letters, so upper-casing byte by byte or one character for another
    // would give a different query. No answer is set for it, and the message then shows the query
    // as it was sent.
    run_lookup(outcome, {"straße"}, run.io);
    EXPECT_EQ(run.err.str(), "No results for 'STRASSE'\n");
}

}  // namespace
}  // namespace corvdesk::cli
