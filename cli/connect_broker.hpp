// Picks the connector for the configured broker type.
#pragma once

#include <functional>

#include "core/broker/broker.hpp"
#include "core/config/config.hpp"

namespace corvdesk::cli {

using Connector = std::function<BrokerResult<ConnectOutcome>(const Config&)>;

BrokerResult<ConnectOutcome> connect_broker(const Config& config);

}  // namespace corvdesk::cli
