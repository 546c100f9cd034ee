/*
 * Turns the user's optional dates into a pair of epoch-millisecond bounds by reading each date as
 * New York wall time. The two bounds treat failure differently: a start that does not convert ends
 * the call with an error, while an end that does not convert falls back to the current instant.
 */
#include "cli/commands/history_range.hpp"

#include <fmt/format.h>

#include "core/util/ny_time.hpp"

namespace corvdesk::cli {
namespace {

constexpr std::chrono::seconds kMidnight{0};
constexpr std::chrono::seconds kLastWholeSecond =
    std::chrono::hours{23} + std::chrono::minutes{59} + std::chrono::seconds{59};
// Added after the conversion, which works in whole seconds, so the end includes the last
// millisecond of the day.
constexpr std::int64_t kLastMillisecondOffset = 999;

}  // namespace

std::optional<std::int64_t> new_york_midnight_of_local_today(
    std::chrono::system_clock::time_point now) {
    return new_york_instant_ms(local_date_at(now), kMidnight);
}

std::expected<HistoryRange, std::string> history_range(const std::optional<std::string>& from,
                                                       const std::optional<std::string>& to,
                                                       std::chrono::system_clock::time_point now) {
    HistoryRange range;
    if (from) {
        auto day = parse_calendar_date(*from);
        if (!day) {
            return std::unexpected(
                fmt::format("Invalid date '{}': {} (expected YYYY-MM-DD)", *from, day.error()));
        }
        auto start = new_york_instant_ms(*day, kMidnight);
        if (!start) return std::unexpected(fmt::format("Failed to convert date '{}' to ET", *from));
        range.from_ms = *start;
    } else {
        auto start = new_york_midnight_of_local_today(now);
        if (!start) {
            return std::unexpected(fmt::format("Failed to convert date '{}' to ET",
                                               calendar_date_text(local_date_at(now))));
        }
        range.from_ms = *start;
    }

    // Set before `to` is looked at, so a date that parses but does not convert leaves this value.
    // A malformed date is still an error.
    range.to_ms = epoch_ms(now);
    if (to) {
        auto day = parse_calendar_date(*to);
        if (!day) return std::unexpected(fmt::format("Invalid date '{}': {}", *to, day.error()));
        if (auto end = new_york_instant_ms(*day, kLastWholeSecond)) {
            range.to_ms = *end + kLastMillisecondOffset;
        }
    }
    return range;
}

}  // namespace corvdesk::cli
