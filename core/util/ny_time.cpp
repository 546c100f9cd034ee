/*
 * Reads and writes calendar dates and renders instants as New York, UTC or machine-local text. The
 * New York form relies on the time zone database and falls back to utc_text_ms when the zone
 * cannot be found or the formatting throws. utc_text_ms needs no database: floor_div splits the
 * milliseconds into day and time of day, and civil_from_days turns the day into a date. The local
 * forms take their fields from local_time_of, and year_text writes the year for all but the New
 * York form.
 */
#include "core/util/ny_time.hpp"

#include <algorithm>
#include <exception>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include "core/util/local_time.hpp"
#include "core/util/zoned_time.hpp"

namespace corvdesk {
namespace {

constexpr std::string_view kDateShape = "dddd-dd-dd";  // d: a digit, '-': itself
constexpr std::int64_t kMsPerDay = 86'400'000;
// Years outside this span are not written (the same span common date libraries support).
constexpr std::int64_t kFirstYear = -262'144;
constexpr std::int64_t kLastYear = 262'143;

// Null when the zone or its database cannot be loaded, so callers must test the result.
const date::time_zone* new_york_zone() {
    try {
        return date::locate_zone("America/New_York");
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Proleptic Gregorian civil date of a day count since 1970-01-01, in 64 bits so that every
// millisecond value has one.
struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Works in years that start on 1 March, so a leap day is the last day of its year and shifts no
// other month, and in eras of 400 years, which all have 146,097 days. Day 0 becomes 719,468: era
// 4, year 369 of the era, day 306 of that year, month index 10, which comes out as 1970-01-01.
Civil civil_from_days(std::int64_t days) {
    days += 719'468;
    // Division truncates towards zero, so negative counts are lowered first; this keeps the day
    // within the era from being negative.
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto doe = static_cast<unsigned>(days - era * 146'097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    // mp counts from March as 0, so 10 and 11 are January and February. These belong to the next
    // civil year, hence the 1 added to the year below.
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

std::string year_text(std::int64_t year) {
    if (year >= 0 && year <= 9999) return fmt::format("{:04}", year);
    // Years that do not fit four digits carry a sign, which counts towards the width of 5: -1
    // gives "-0001" and 10000 gives "+10000".
    return fmt::format("{:+05}", year);
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    // Plain division would put -1 ms in day 0. Rounded down it is day -1, which leaves 86,399,999
    // ms of that day: 23:59:59.999 on 1969-12-31.
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

std::expected<CalendarDate, std::string> parse_calendar_date(std::string_view text) {
    // Characters are checked before the length, so a wrong character is reported first: "2024-1x"
    // contains invalid characters, while "2024-01" ends too early.
    const std::size_t checked = std::min(text.size(), kDateShape.size());
    for (std::size_t i = 0; i < checked; ++i) {
        const bool ok =
            kDateShape[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == kDateShape[i];
        if (!ok) return std::unexpected("input contains invalid characters");
    }
    if (text.size() < kDateShape.size()) return std::unexpected("premature end of input");
    if (text.size() > kDateShape.size()) return std::unexpected("trailing input");

    // Relies on the shape check above: every position it reads holds a digit.
    auto number = [&](std::size_t pos, std::size_t len) {
        int value = 0;
        for (std::size_t i = pos; i < pos + len; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const CalendarDate parsed{number(0, 4), static_cast<unsigned>(number(5, 2)),
                              static_cast<unsigned>(number(8, 2))};
    const date::year_month_day ymd{date::year{parsed.year}, date::month{parsed.month},
                                   date::day{parsed.day}};
    // The shape alone would let through dates such as 2023-02-29 or month 00.
    if (!ymd.ok()) return std::unexpected("input is out of range");
    return parsed;
}

std::string calendar_date_text(CalendarDate d) {
    return fmt::format("{}-{:02}-{:02}", year_text(d.year), d.month, d.day);
}

CalendarDate local_date_at(std::chrono::system_clock::time_point when) {
    const std::tm parts = local_time_of(std::chrono::system_clock::to_time_t(when)).parts;
    // tm counts years from 1900 and months from 0.
    return {parts.tm_year + 1900, static_cast<unsigned>(parts.tm_mon + 1),
            static_cast<unsigned>(parts.tm_mday)};
}

std::optional<std::int64_t> new_york_instant_ms(CalendarDate day,
                                                std::chrono::seconds time_of_day) {
    return zoned_instant_ms(day, time_of_day, "America/New_York");
}

std::int64_t epoch_ms(std::chrono::system_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

std::string utc_text_ms(std::int64_t ms) {
    const std::int64_t days = floor_div(ms, kMsPerDay);
    const std::int64_t in_day = ms - days * kMsPerDay;
    const Civil civil = civil_from_days(days);
    // A year outside the span gives an empty text, with no "UTC" either, so callers must expect
    // one.
    if (civil.year < kFirstYear || civil.year > kLastYear) return {};
    const std::int64_t seconds = in_day / 1000;
    const std::int64_t millis = in_day % 1000;
    std::string text =
        fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02}", year_text(civil.year), civil.month,
                    civil.day, seconds / 3600, seconds / 60 % 60, seconds % 60);
    // Whole seconds carry no fraction; 500 ms adds ".500".
    if (millis != 0) text += fmt::format(".{:03}", millis);
    return text + " UTC";
}

std::string new_york_text(std::int64_t ms) {
    const date::time_zone* zone = new_york_zone();
    if (zone == nullptr) return utc_text_ms(ms);
    try {
        // floor keeps an instant before 1970 in the second it belongs to. The milliseconds are
        // dropped here, whereas the UTC fallback shows them.
        const date::sys_seconds instant{
            std::chrono::floor<std::chrono::seconds>(std::chrono::milliseconds{ms})};
        const date::zoned_seconds zoned{zone, instant};
        return date::format("%Y-%m-%d %H:%M:%S %Z", zoned);
    } catch (const std::exception&) {
        return utc_text_ms(ms);
    }
}

std::string local_text_with_offset(std::chrono::system_clock::time_point when) {
    const auto since_epoch = when.time_since_epoch();
    // Rounded down so that the rest is never negative: -0.25 s splits into -1 s and 750,000,000
    // ns.
    const auto whole = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - whole);
    const LocalTime local = local_time_of(static_cast<std::time_t>(whole.count()));
    const std::tm& parts = local.parts;

    std::string text =
        fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02}", year_text(parts.tm_year + 1900LL),
                    parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    const std::int64_t ns = nanos.count();
    if (ns != 0) {
        // The fraction takes 3, 6 or 9 digits, the fewest that lose nothing: 500,000,000 ns gives
        // ".500" and 1,500,000 ns gives ".001500".
        if (ns % 1'000'000 == 0) {
            text += fmt::format(".{:03}", ns / 1'000'000);
        } else if (ns % 1'000 == 0) {
            text += fmt::format(".{:06}", ns / 1'000);
        } else {
            text += fmt::format(".{:09}", ns);
        }
    }
    const long offset = local.utc_offset_seconds;
    // The sign is written once, so hours and minutes are taken from the magnitude: -12,600 s gives
    // "-03:30".
    const long magnitude = offset < 0 ? -offset : offset;
    text += fmt::format(" {}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600,
                        magnitude / 60 % 60);
    return text;
}

}  // namespace corvdesk
