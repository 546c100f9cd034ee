#include <time.h>

#include "core/util/local_time.hpp"

namespace corvdesk {

LocalTime local_time_of(std::time_t seconds) {
    _tzset();
    LocalTime local;
    localtime_s(&local.parts, &seconds);
    // The CRT's tm has no offset field: read the wall time back as if it were UTC.
    std::tm wall = local.parts;
    local.utc_offset_seconds = static_cast<long>(_mkgmtime(&wall) - seconds);
    return local;
}

}  // namespace corvdesk
