// The instants an order-history request covers, from the user's optional New York dates.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace corvdesk::cli {

struct HistoryRange {
    std::int64_t from_ms = 0;
    std::int64_t to_ms = 0;

    bool operator==(const HistoryRange&) const = default;
};

// Start: New York midnight of `from`, or of the machine's local date of `now`. End: New York
// 23:59:59.999 of `to`, or `now` (also when that wall time is not a single instant). The error is
// the complete message for the user.
std::expected<HistoryRange, std::string> history_range(const std::optional<std::string>& from,
                                                       const std::optional<std::string>& to,
                                                       std::chrono::system_clock::time_point now);

// New York midnight of the machine's local date of `now`; empty when the zone is unknown.
std::optional<std::int64_t> new_york_midnight_of_local_today(
    std::chrono::system_clock::time_point now);

}  // namespace corvdesk::cli
