// The set-up check's steps for IBKR: whether gateway_address accepts a TCP connection and answers
// the API's version handshake. The API is not started: no client id is taken, nothing requested.
#pragma once

#include <chrono>

#include "core/broker/check_step.hpp"
#include "core/config/config.hpp"

namespace corvdesk::ibkr {

inline constexpr std::chrono::milliseconds kCheckTimeout{10'000};

// Reports "TCP connection" and "API handshake", in that order.
void check_reach(const Config& config, const CheckReport& report,
                 std::chrono::milliseconds timeout = kCheckTimeout);

}  // namespace corvdesk::ibkr
