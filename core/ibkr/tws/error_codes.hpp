// What an ERR_MSG code means for the request or order it names.
#pragma once

#include <cstdint>

namespace corvdesk::ibkr::tws {

inline constexpr std::int32_t kErrorClientIdInUse = 326;
inline constexpr std::int32_t kErrorNoSecurityDefinition = 200;
inline constexpr std::int32_t kErrorOrderCancelled = 202;
// The refusals of a cancel: no such order, an order in a state that cannot be cancelled.
inline constexpr std::int32_t kErrorCancelOrderNotFound = 10147;
inline constexpr std::int32_t kErrorCancelNotCancellable = 10148;
inline constexpr std::int32_t kErrorCancelNotCancellableState = 161;
inline constexpr std::int32_t kErrorOrderNotFound = 135;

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

// Notices (id -1) that TWS lost its own connection to the broker or a data farm: requests may
// then go unanswered, and a time-out says why.
constexpr bool is_connectivity_loss(std::int32_t code) {
    return code == 1100 ||                                // TWS to broker connection lost
           code == 2110 ||                                // TWS to server connectivity broken
           code == 2103 || code == 2105 || code == 2157;  // a data farm connection is broken
}

// Whether notice `code` ends the loss reported by `loss_code`: 1101 and 1102 (connection
// restored) end every loss; a farm's "OK" (2104, 2106, 2158) ends that farm's "broken".
constexpr bool restores_connectivity(std::int32_t code, std::int32_t loss_code) {
    if (code == 1101 || code == 1102) return true;
    return (code == 2104 || code == 2106 || code == 2158) && loss_code == code - 1;
}

// For a market data request also the notices that say delayed data (or the part that needs no
// subscription) follows, and the answer to cancelling a request the server no longer has.
constexpr bool is_market_data_notice(std::int32_t code) {
    return is_notice(code) || code == 10089 || code == 10090 || code == 300;
}

}  // namespace corvdesk::ibkr::tws
