// The DXtrade connect sequence: login, stream open, account switch, guard, default route.
#pragma once

#include "core/broker/broker.hpp"
#include "core/config/config.hpp"

namespace corvdesk::dxtrade {

BrokerResult<ConnectOutcome> connect(const Config& config);

}  // namespace corvdesk::dxtrade
