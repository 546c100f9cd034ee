#include "core/util/time_text.hpp"

#include <chrono>

#include <fmt/format.h>

namespace corvdesk {

namespace {

// The text form has a four-digit year: 0000-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
constexpr std::int64_t kFirstMs = -62'167'219'200'000;
constexpr std::int64_t kLastMs = 253'402'300'799'999;

std::string utc_text(std::int64_t epoch_ms, bool with_millis) {
    if (epoch_ms < kFirstMs || epoch_ms > kLastMs) return {};
    using namespace std::chrono;
    const sys_time<milliseconds> instant{milliseconds{epoch_ms}};
    const auto day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss time{instant - day};
    std::string fraction;
    if (with_millis && time.subseconds().count() != 0) {
        fraction = fmt::format(".{:03}", time.subseconds().count());
    }
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       time.hours().count(), time.minutes().count(), time.seconds().count(),
                       fraction);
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
