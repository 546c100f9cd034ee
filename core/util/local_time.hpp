// The machine's local time of an instant, as the C library's zone code sees it. It follows the
// TZ variable (re-read on every call), which the date library's current zone ignores.
#pragma once

#include <ctime>

namespace corvdesk {

struct LocalTime {
    std::tm parts{};
    long utc_offset_seconds = 0;  // east of UTC is positive
};

LocalTime local_time_of(std::time_t seconds);

}  // namespace corvdesk
