/*
 * Checks the date and time helpers: parsing a calendar date, turning a New York wall time into UTC
 * milliseconds, finding the local date of an instant, and writing instants as UTC, New York or
 * local text. New York results are fixed by that zone's rules, while the local ones follow the TZ
 * variable, which TzGuard sets for the length of a block.
 */
#include "core/util/ny_time.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "commands/tz_guard.hpp"

namespace corvdesk {
namespace {

using namespace std::chrono;
using testing::TzGuard;

system_clock::time_point at_ms(std::int64_t ms) {
    return system_clock::time_point{milliseconds{ms}};
}

TEST(ParseCalendarDate, AcceptsOnlyRealDaysInTheFixedShape) {
    struct Case {
        const char* text;
        std::optional<CalendarDate> date;
        const char* error;
    };
    // The error tells the kinds of failure apart: right shape but no such day, a wrong character,
    // text that stops early, and text left over after a full date. "2024-1-5" counts as a wrong
    // character because the month needs two digits and a dash stands where the second should be.
    // 2024 is a leap year and 2023 is not, so only one of the two 29ths of February passes.
    const Case cases[] = {
        {"2024-01-15", CalendarDate{2024, 1, 15}, ""},
        {"2024-02-29", CalendarDate{2024, 2, 29}, ""},
        {"2026-13-01", std::nullopt, "input is out of range"},
        {"2023-02-29", std::nullopt, "input is out of range"},
        {"2024-00-10", std::nullopt, "input is out of range"},
        {"2024-1-5", std::nullopt, "input contains invalid characters"},
        {"2024/01/15", std::nullopt, "input contains invalid characters"},
        {"yesterday", std::nullopt, "input contains invalid characters"},
        {"2024-01", std::nullopt, "premature end of input"},
        {"", std::nullopt, "premature end of input"},
        {"2024-01-15T00:00", std::nullopt, "trailing input"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_calendar_date(c.text);
        if (c.date) {
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(*parsed, *c.date) << c.text;
        } else {
            ASSERT_FALSE(parsed.has_value()) << c.text;
            EXPECT_EQ(parsed.error(), c.error) << c.text;
        }
    }
}

TEST(NewYorkInstant, MidnightAndEndOfDayFollowWinterAndSummerOffsets) {
    // New York is five hours behind UTC in winter and four in summer, so a fixed offset would fail
    // one of the first two lines.
    EXPECT_EQ(new_york_instant_ms({2024, 1, 15}, seconds{0}), 1705294800000);  // 05:00Z
    EXPECT_EQ(new_york_instant_ms({2024, 7, 4}, seconds{0}), 1720065600000);   // 04:00Z
    EXPECT_EQ(new_york_instant_ms({2024, 1, 15}, hours{23} + minutes{59} + seconds{59}),
              1705381199000);  // 2024-01-16 04:59:59Z
}

TEST(NewYorkInstant, WallTimesInTheDaylightSavingGapOrOverlapNameNoSingleInstant) {
    // On 10 March 2024 the clock jumps from 02:00 to 03:00, and on 3 November the hour from 01:00
    // runs twice. The result is then empty instead of a guess. Midnight is clear on both days, so
    // a day's start can still be found.
    EXPECT_FALSE(new_york_instant_ms({2024, 3, 10}, hours{2} + minutes{30}));  // skipped
    EXPECT_FALSE(new_york_instant_ms({2024, 11, 3}, hours{1} + minutes{30}));  // repeated
    EXPECT_TRUE(new_york_instant_ms({2024, 3, 10}, seconds{0}));
    EXPECT_TRUE(new_york_instant_ms({2024, 11, 3}, seconds{0}));
}

TEST(LocalDate, FollowsTheTzVariable) {
    const auto instant = at_ms(1705348800000);  // 2024-01-15 20:00:00 UTC
    {
        // Each guard has its own block, so the first zone is given up before the next is set. The
        // same instant is 05:00 on the 16th in Tokyo and noon on the 15th in Los Angeles.
        TzGuard tz("Asia/Tokyo");
        EXPECT_EQ(local_date_at(instant), (CalendarDate{2024, 1, 16}));
    }
    {
        TzGuard tz("America/Los_Angeles");
        EXPECT_EQ(local_date_at(instant), (CalendarDate{2024, 1, 15}));
    }
}

TEST(UtcText, ShowsMillisecondsOnlyWhenNotZero) {
    EXPECT_EQ(utc_text_ms(1705294800000), "2024-01-15 05:00:00 UTC");
    EXPECT_EQ(utc_text_ms(1705381199999), "2024-01-16 04:59:59.999 UTC");
    EXPECT_EQ(utc_text_ms(1705381199010), "2024-01-16 04:59:59.010 UTC");
    // Seconds round down and not toward zero, so one millisecond before 1970 falls in the last
    // second of 1969. The largest value cannot be shown as a date and gives empty text.
    EXPECT_EQ(utc_text_ms(-1), "1969-12-31 23:59:59.999 UTC");
    EXPECT_EQ(utc_text_ms(std::numeric_limits<std::int64_t>::max()), "");
}

TEST(NewYorkText, NamesTheZoneAbbreviation) {
    EXPECT_EQ(new_york_text(1705294800000), "2024-01-15 00:00:00 EST");
    EXPECT_EQ(new_york_text(1720065600000), "2024-07-04 00:00:00 EDT");
}

TEST(LocalTextWithOffset, FractionHasThreeSixOrNineDigitsAndOffsetHasMinutes) {
    const auto base = system_clock::time_point{seconds{1705348800}};  // 2024-01-15 20:00:00Z
    {
        TzGuard tz("Asia/Kolkata");
        // The fraction takes the shortest of none, three, six or nine digits that loses nothing:
        // 120 ms gives .120, while 5 ns needs all nine.
        EXPECT_EQ(local_text_with_offset(base), "2024-01-16 01:30:00 +05:30");
        EXPECT_EQ(local_text_with_offset(base + milliseconds{120}),
                  "2024-01-16 01:30:00.120 +05:30");
        EXPECT_EQ(local_text_with_offset(base + microseconds{123456}),
                  "2024-01-16 01:30:00.123456 +05:30");
        EXPECT_EQ(local_text_with_offset(base + nanoseconds{5}),
                  "2024-01-16 01:30:00.000000005 +05:30");
    }
    {
        TzGuard tz("America/St_Johns");
        // For a negative offset of three and a half hours the sign stands once, in front, and the
        // minutes stay positive: 20:00 less 3:30 is 16:30.
        EXPECT_EQ(local_text_with_offset(base), "2024-01-15 16:30:00 -03:30");
    }
}

}  // namespace
}  // namespace corvdesk
