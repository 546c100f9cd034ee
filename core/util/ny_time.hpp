// Calendar days of the exchange (America/New_York) and of the machine, and the date-time texts
// the history commands print. The time-zone library stays inside the .cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace corvdesk {

struct CalendarDate {
    int year = 1970;
    unsigned month = 1;
    unsigned day = 1;

    bool operator==(const CalendarDate&) const = default;
};

// Exactly "YYYY-MM-DD" (four, two and two digits) naming a real day. The error describes the
// problem ("premature end of input", "input is out of range", ...) for the user's message.
std::expected<CalendarDate, std::string> parse_calendar_date(std::string_view text);

// "YYYY-MM-DD".
std::string calendar_date_text(CalendarDate date);

// The calendar date of `when` in the machine's own time zone (honours TZ).
CalendarDate local_date_at(std::chrono::system_clock::time_point when);

// The instant at `time_of_day` of `date` in New York, in milliseconds since the epoch; empty when
// that wall-clock time names no instant or two (daylight-saving changes) or the zone is unknown.
std::optional<std::int64_t> new_york_instant_ms(CalendarDate date,
                                                std::chrono::seconds time_of_day);

std::int64_t epoch_ms(std::chrono::system_clock::time_point when);

// "2024-01-16 04:59:59.999 UTC"; the fraction only when the milliseconds are not zero. Empty for
// an instant whose year cannot be written.
std::string utc_text_ms(std::int64_t ms);

// "2024-01-15 00:00:00 EST": New York date and time with the zone's abbreviation.
std::string new_york_text(std::int64_t ms);

// "2024-01-15 19:03:07.123456 +09:00": the machine's local date and time, the fraction with 3, 6
// or 9 digits as needed (none when zero), and the offset from UTC.
std::string local_text_with_offset(std::chrono::system_clock::time_point when);

}  // namespace corvdesk
