// Wall-clock times of a named time zone (tz database names such as "America/Los_Angeles" or
// "US/Eastern") as instants, and back to the calendar day. The time-zone library stays inside
// the .cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/util/ny_time.hpp"

namespace corvdesk {

enum class AmbiguousTime { Refuse, Earlier };

// The instant at `time_of_day` of `date` in `zone`, in milliseconds since the epoch; empty when
// the zone is unknown or the wall-clock time names no instant (a daylight-saving gap). A time
// named twice (the hour repeated in autumn) is refused, or read as the earlier instant.
std::optional<std::int64_t> zoned_instant_ms(CalendarDate date, std::chrono::seconds time_of_day,
                                             std::string_view zone,
                                             AmbiguousTime ambiguous = AmbiguousTime::Refuse);

bool is_known_zone(std::string_view zone);

// The calendar date of the instant `ms` in `zone`; empty when the zone is unknown.
std::optional<CalendarDate> zoned_date_at(std::int64_t ms, std::string_view zone);

}  // namespace corvdesk
