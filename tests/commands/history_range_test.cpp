/*
 * Pins how two optional date texts and an instant become a millisecond range of New York days.
 * Each test passes a fixed instant as "now", so no result depends on the real clock. The tests of
 * the default range also set the zone with a TzGuard, because the default start takes its date
 * from the local zone.
 */
#include "cli/commands/history_range.hpp"

#include <gtest/gtest.h>

#include "commands/tz_guard.hpp"

namespace corvdesk::cli {
namespace {

using namespace std::chrono;
using testing::TzGuard;

const auto kNow = system_clock::time_point{milliseconds{1705348800123}};  // 2024-01-15 20:00Z

TEST(HistoryRange, DefaultsRunFromNewYorkMidnightOfTheLocalDateToNow) {
    // 20:00Z is 14:00 on the 15th in Chicago, so the local date is the 15th. Its midnight is still
    // taken in New York, at 05:00Z and not at Chicago's 06:00Z.
    TzGuard tz("America/Chicago");
    auto range = history_range(std::nullopt, std::nullopt, kNow);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->from_ms, 1705294800000);  // 2024-01-15 00:00 New York
    EXPECT_EQ(range->to_ms, 1705348800123);
}

TEST(HistoryRange, LocalDateAheadOfNewYorkStartsAtNewYorkMidnightOfTheLocalDate) {
    TzGuard tz("Asia/Tokyo");  // already 2024-01-16 there; still the 15th in New York
    auto range = history_range(std::nullopt, std::nullopt, kNow);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->from_ms, 1705381200000);  // 2024-01-16 00:00 New York, after "now"
}

TEST(HistoryRange, ExplicitDatesCoverWholeNewYorkDays) {
    auto range = history_range("2024-01-10", "2024-01-15", kNow);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->from_ms, 1704862800000);  // 2024-01-10 05:00Z
    // One millisecond before the next New York midnight, 1705381200000, so the end day is covered
    // whole.
    EXPECT_EQ(range->to_ms, 1705381199999);    // 2024-01-16 04:59:59.999Z
}

TEST(HistoryRange, BadDatesGiveTheUserMessage) {
    auto bad_from = history_range("2026-13-01", std::nullopt, kNow);
    ASSERT_FALSE(bad_from.has_value());
    EXPECT_EQ(bad_from.error(),
              "Invalid date '2026-13-01': input is out of range (expected YYYY-MM-DD)");

    auto bad_to = history_range(std::nullopt, "2026-13-01", kNow);
    ASSERT_FALSE(bad_to.has_value());
    EXPECT_EQ(bad_to.error(), "Invalid date '2026-13-01': input is out of range");

    // The start is reported first, and only its message carries the hint about the expected form.
    auto both_bad = history_range("x", "y", kNow);
    ASSERT_FALSE(both_bad.has_value());
    EXPECT_EQ(both_bad.error(),
              "Invalid date 'x': input contains invalid characters (expected YYYY-MM-DD)");
}

}  // namespace
}  // namespace corvdesk::cli
