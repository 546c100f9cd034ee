// The IBKR connect: the TWS client with the address and client id, the managed accounts and the
// current one, the live-account guard, the first positions, open orders and metrics, the order
// update and P&L subscriptions, and the broker with its one-shot stream start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/broker/broker.hpp"
#include "core/config/config.hpp"
#include "core/ibkr/ibkr_timings.hpp"

namespace corvdesk::ibkr {

inline constexpr std::string_view kDefaultGatewayAddress = "127.0.0.1:4002";
inline constexpr std::int32_t kDefaultBaseClientId = 2001;

BrokerResult<ConnectOutcome> connect(const Config& config);
BrokerResult<ConnectOutcome> connect_with_timings(const Config& config, const IbkrTimings& timings);

// The base id plus the number of IBKR connects this process made before (TWS refuses a second
// live connection with the same id).
std::int32_t take_client_id(const BrokerConfig& broker);

// What to tell the user after a failed connect, from the client's error text; empty when the
// text says nothing we can help with.
std::string_view connect_failure_hint(std::string_view reason);

// The configured account when TWS manages exactly that id, else the first managed account.
const std::string& choose_current_account(const std::vector<std::string>& managed,
                                          const std::optional<std::string>& configured);

}  // namespace corvdesk::ibkr
