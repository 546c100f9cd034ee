#include "core/util/time_text.hpp"

#include <chrono>
#include <iterator>
#include <string>

namespace corvdesk {

namespace {

// The text form has a four-digit year: 0000-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
constexpr std::int64_t kFirstMs = -62'167'219'200'000;
constexpr std::int64_t kLastMs = 253'402'300'799'999;

// `digits` decimal digits of `value`, zero-padded, at `out`; the position after them.
char* put_digits(char* out, unsigned value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + digits;
}

// Written digit by digit: every order of a snapshot gets one, and formatting it through the
// general formatter cost more than reading the order.
std::string utc_text(std::int64_t epoch_ms, bool with_millis) {
    if (epoch_ms < kFirstMs || epoch_ms > kLastMs) return {};
    using namespace std::chrono;
    const sys_time<milliseconds> instant{milliseconds{epoch_ms}};
    const auto day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss time{instant - day};
    char text[std::size("0000-00-00T00:00:00.000Z")];
    char* out = put_digits(text, static_cast<unsigned>(static_cast<int>(date.year())), 4);
    *out++ = '-';
    out = put_digits(out, static_cast<unsigned>(date.month()), 2);
    *out++ = '-';
    out = put_digits(out, static_cast<unsigned>(date.day()), 2);
    *out++ = 'T';
    out = put_digits(out, static_cast<unsigned>(time.hours().count()), 2);
    *out++ = ':';
    out = put_digits(out, static_cast<unsigned>(time.minutes().count()), 2);
    *out++ = ':';
    out = put_digits(out, static_cast<unsigned>(time.seconds().count()), 2);
    if (with_millis && time.subseconds().count() != 0) {
        *out++ = '.';
        out = put_digits(out, static_cast<unsigned>(time.subseconds().count()), 3);
    }
    *out++ = 'Z';
    return std::string(text, out);
}

}  // namespace

std::string utc_time_text(std::int64_t epoch_ms) {
    return utc_text(epoch_ms, false);
}

std::string utc_time_text_exact(std::int64_t epoch_ms) {
    return utc_text(epoch_ms, true);
}

std::string utc_now_text() {
    using namespace std::chrono;
    const auto now = time_point_cast<milliseconds>(system_clock::now());
    return utc_time_text(now.time_since_epoch().count());
}

}  // namespace corvdesk
