// Picks the connector for the configured broker type.
#pragma once

#include <functional>

#include "core/broker/broker.hpp"
#include "core/broker/check_step.hpp"
#include "core/config/config.hpp"

namespace corvdesk::cli {

using Connector = std::function<BrokerResult<ConnectOutcome>(const Config&)>;

BrokerResult<ConnectOutcome> connect_broker(const Config& config);

// The configured broker's reach steps for `check`.
void check_broker_reach(const Config& config, const CheckReport& report);
// Whether connecting to a broker of this type reads the login from the credential store.
bool broker_needs_login(BrokerType type);

}  // namespace corvdesk::cli
