/*
 * Turns TWS time texts into instants and picks the zone for texts that name none. tws_time_ms
 * checks the date, the separator and the time in turn, then settles on one zone: UTC for the
 * hyphen form, the zone named at the end, or the caller's default. gateway_zone derives such a
 * default from a connection time.
 */
#include "core/ibkr/tws_time.hpp"

#include <algorithm>
#include <chrono>

#include "core/util/ny_time.hpp"
#include "core/util/zoned_time.hpp"

namespace corvdesk::ibkr {
namespace {

constexpr std::string_view kExchangeZone = "America/New_York";

bool digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects text that passed digits(); the callers here pass two characters, so the sum cannot
// overflow.
int number(std::string_view text) {
    int value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// "hh:mm:ss" as seconds of the day.
std::optional<std::chrono::seconds> time_of_day(std::string_view text) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
    const std::string_view h = text.substr(0, 2), m = text.substr(3, 2), s = text.substr(6, 2);
    if (!digits(h) || !digits(m) || !digits(s)) return std::nullopt;
    // Second 60 is let through, so 23:59:60 gives 86400, one past the last ordinary second of the
    // day.
    if (number(h) > 23 || number(m) > 59 || number(s) > 60) return std::nullopt;
    return std::chrono::seconds(number(h) * 3600 + number(m) * 60 + number(s));
}

}  // namespace

std::optional<std::int64_t> tws_time_ms(std::string_view text, std::string_view zoneless_zone) {
    // 17 is eight date digits, one separator and eight time characters; it also guarantees that
    // rest is not empty below.
    if (text.size() < 17 || !digits(text.substr(0, 8))) return std::nullopt;
    // The date through the strict reader, which also refuses days that do not exist.
    const std::string iso = std::string(text.substr(0, 4)) + '-' + std::string(text.substr(4, 2)) +
                            '-' + std::string(text.substr(6, 2));
    const auto date = parse_calendar_date(iso);
    if (!date) return std::nullopt;

    std::string_view rest = text.substr(8);
    std::string_view zone;
    if (rest.front() == '-') {
        rest.remove_prefix(1);
        zone = "UTC";
    } else if (rest.front() == ' ') {
        rest = trimmed(rest);
    } else {
        return std::nullopt;
    }
    // Trimming may have shortened the text: "20250102  9:30:00" passes the first length check but
    // leaves only seven characters here.
    if (rest.size() < 8) return std::nullopt;
    const auto seconds = time_of_day(rest.substr(0, 8));
    if (!seconds) return std::nullopt;
    const std::string_view named = trimmed(rest.substr(8));
    if (!named.empty()) {
        // The hyphen form already means UTC, so a zone name after it is refused.
        if (!zone.empty()) return std::nullopt;
        zone = named;
    }
    if (zone.empty()) zone = zoneless_zone;
    return zoned_instant_ms(*date, *seconds, zone, AmbiguousTime::Earlier);
}

std::string gateway_zone(std::string_view connection_time) {
    // The zone follows the date and the time.
    std::string_view rest = trimmed(connection_time);
    // Each pass drops one field: "20250102 09:30:00 US/Eastern" becomes "09:30:00 US/Eastern",
    // then "US/Eastern". What is left is kept whole, so zone names with blanks survive.
    for (int field = 0; field < 2; ++field) {
        const std::size_t blank = rest.find(' ');
        if (blank == std::string_view::npos) return std::string(kExchangeZone);
        rest = trimmed(rest.substr(blank));
    }
    if (rest == "Greenwich Mean Time") return "UTC";
    if (is_known_zone(rest)) return std::string(rest);
    return std::string(kExchangeZone);
}

}  // namespace corvdesk::ibkr
