/*
 * Maps wall-clock times of a named zone to epoch milliseconds, and instants back to that zone's
 * calendar day. The functions share one lookup that turns the library's exception for an unknown
 * name into a null pointer. Both conversions also catch what the library throws later, so the
 * caller sees an empty result instead.
 */
#include "core/util/zoned_time.hpp"

#include <exception>
#include <string>

#include <date/date.h>
#include <date/tz.h>

namespace corvdesk {
namespace {

const date::time_zone* find_zone(std::string_view name) {
    if (name.empty()) return nullptr;
    try {
        return date::locate_zone(std::string(name));
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

std::optional<std::int64_t> zoned_instant_ms(CalendarDate day, std::chrono::seconds time_of_day,
                                             std::string_view zone_name, AmbiguousTime ambiguous) {
    const date::time_zone* zone = find_zone(zone_name);
    if (zone == nullptr) return std::nullopt;
    try {
        const date::local_days local_day{date::year{day.year} / date::month{day.month} /
                                         date::day{day.day}};
        const date::local_seconds wall = local_day + time_of_day;
        const date::local_info info = zone->get_info(wall);
        const bool usable =
            info.result == date::local_info::unique ||
            (info.result == date::local_info::ambiguous && ambiguous == AmbiguousTime::Earlier);
        if (!usable) return std::nullopt;
        // Local time minus the offset is UTC. In a repeated hour, first holds the offset before
        // the change, which gives the earlier instant: 01:30 in New York becomes 05:30 UTC with -4
        // h, not 06:30 with -5 h.
        const date::sys_seconds instant{wall.time_since_epoch() - info.first.offset};
        return std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch())
            .count();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool is_known_zone(std::string_view zone) {
    return find_zone(zone) != nullptr;
}

std::optional<CalendarDate> zoned_date_at(std::int64_t ms, std::string_view zone_name) {
    const date::time_zone* zone = find_zone(zone_name);
    if (zone == nullptr) return std::nullopt;
    try {
        const date::sys_time<std::chrono::milliseconds> instant{std::chrono::milliseconds(ms)};
        // Rounds down rather than towards zero, so local times before 1970 keep their day: -1 ms
        // falls on 1969-12-31.
        const auto local = date::floor<date::days>(zone->to_local(instant));
        const date::year_month_day ymd{local};
        return CalendarDate{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                            static_cast<unsigned>(ymd.day())};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace corvdesk
