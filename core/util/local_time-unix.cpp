#include <time.h>

#include "core/util/local_time.hpp"

namespace corvdesk {

LocalTime local_time_of(std::time_t seconds) {
    // localtime_r may keep a zone read earlier; tzset makes it follow the current TZ.
    tzset();
    LocalTime local;
    localtime_r(&seconds, &local.parts);
    local.utc_offset_seconds = local.parts.tm_gmtoff;
    return local;
}

}  // namespace corvdesk
