// The shortable ticks to the borrow status an instrument carries: the thresholds, and what an
// answer, a silence or a refusal leaves in the additional fields.
#include "core/ibkr/borrow_mapping.hpp"

#include <gtest/gtest.h>

#include "core/model/borrow_fields.hpp"

namespace corvdesk::ibkr {
namespace {

using namespace std::chrono_literals;

// Both thresholds are strict lower bounds: 2.5 itself falls to HTB and 1.5 itself to
// NOT_SHORTABLE, while 2.5001 is already ETB. Fractions, negative levels and 1.0e308 still get a
// word, so a lookup keyed on whole levels would fail here.
TEST(BorrowMapping, ThresholdsAreComparedNotMatched) {
    const std::pair<double, std::string_view> cases[] = {
        {3.0, "ETB"},           {2.5001, "ETB"},        {2.5, "HTB"},
        {2.0, "HTB"},           {1.5001, "HTB"},        {1.5, "NOT_SHORTABLE"},
        {1.0, "NOT_SHORTABLE"}, {0.0, "NOT_SHORTABLE"}, {-1.0, "NOT_SHORTABLE"},
        {1.0e308, "ETB"},
    };
    for (const auto& [level, word] : cases) EXPECT_EQ(borrow_status_word(level), word) << level;
}

TEST(BorrowMapping, WhatTheRequestLearnedGoesIntoTheAdditionalFields) {
    struct Case {
        const char* name;
        tws::TwsResult<tws::ShortableTicks> learned;
        TextFields expected;
    };
    // A missing level is what produces BORROW_UNKNOWN; a share count that came without one is
    // still kept beside it. Counts are written as short as they go, so 900.0 becomes "900" and 0.5
    // stays "0.5". An error with a code is worded as a refusal by TWS, one without a code as a
    // failed request.
    const Case cases[] = {
        {"both ticks",
         tws::ShortableTicks{3.0, 104796567.0},
         {{"BORROW_STATUS", "ETB"}, {"SHORTABLE_SHARES", "104796567"}}},
        {"level only", tws::ShortableTicks{2.0, std::nullopt}, {{"BORROW_STATUS", "HTB"}}},
        {"fractional shares",
         tws::ShortableTicks{1.0, 0.5},
         {{"BORROW_STATUS", "NOT_SHORTABLE"}, {"SHORTABLE_SHARES", "0.5"}}},
        {"no answer in time",
         tws::ShortableTicks{},
         {{"BORROW_UNKNOWN", "TWS sent no shortable tick within 5 s"}}},
        {"shares without a level",
         tws::ShortableTicks{std::nullopt, 900.0},
         {{"BORROW_UNKNOWN", "TWS sent no shortable tick within 5 s"},
          {"SHORTABLE_SHARES", "900"}}},
        {"refused",
         std::unexpected(tws::TwsError{"Requested market data is not subscribed.", 10168}),
         {{"BORROW_UNKNOWN",
           "TWS refused the market data (error 10168): Requested market data is not subscribed."}}},
        {"connection lost",
         std::unexpected(tws::TwsError{"connection to TWS lost", std::nullopt}),
         {{"BORROW_UNKNOWN", "the market data request failed: connection to TWS lost"}}},
    };
    for (const Case& c : cases) {
        Instrument instrument;
        // The wait only shows in the text for a missing level: 5000 ms is whole seconds and reads
        // "5 s".
        add_borrow_fields(instrument, c.learned, 5000ms);
        EXPECT_EQ(instrument.additional_fields, c.expected) << c.name;
    }
}

// The fields are merged into those already present, so ZETA survives. 250 ms is no whole number of
// seconds, so the text keeps the milliseconds instead of rounding to "0 s".
TEST(BorrowMapping, FieldsAlreadyThereStayAndAShortWaitIsNamedInMilliseconds) {
    Instrument instrument;
    instrument.additional_fields = TextFields{{"ZETA", "1"}};
    add_borrow_fields(instrument, tws::ShortableTicks{}, 250ms);
    EXPECT_EQ(instrument.additional_fields,
              (TextFields{{"BORROW_UNKNOWN", "TWS sent no shortable tick within 250 ms"},
                          {"ZETA", "1"}}));
}

}  // namespace
}  // namespace corvdesk::ibkr
