// What an ERR_MSG code means for the request or order it names.
#pragma once

#include <cstdint>

namespace corvdesk::ibkr::tws {

inline constexpr std::int32_t kErrorClientIdInUse = 326;
inline constexpr std::int32_t kErrorNoSecurityDefinition = 200;
inline constexpr std::int32_t kErrorOrderCancelled = 202;

// Notices, warnings and confirmations that leave a request running; every other code carrying a
// request's id ends that request with the server's text.
constexpr bool is_notice(std::int32_t code) {
    return (code >= 2100 && code <= 2199) ||  // farm connections, order outside RTH, ...
           (code >= 1100 && code <= 1102) ||  // TWS to broker connection lost / restored
           code == 1300 ||                    // API port changed
           code == 399 ||                     // order warning; the order goes on
           code == 10167 ||                   // delayed market data
           code == kErrorOrderCancelled ||    // confirms a cancel
           code == 10349;                     // time in force changed by a preset
}

}  // namespace corvdesk::ibkr::tws
