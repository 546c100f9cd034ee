/*
 * Routes by the configured broker type to the dxtrade or ibkr functions, handing the config on
 * unchanged. A new type needs a case in both switches and a decision in broker_needs_login, which
 * answers false for whatever is not Dxtrade.
 */
#include "cli/connect_broker.hpp"

#include "core/dxtrade/connect.hpp"
#include "core/dxtrade/reach_check.hpp"
#include "core/ibkr/connect.hpp"
#include "core/ibkr/reach_check.hpp"

namespace corvdesk::cli {

BrokerResult<ConnectOutcome> connect_broker(const Config& config) {
    switch (config.broker.broker_type) {
        case BrokerType::Dxtrade:
            return dxtrade::connect(config);
        case BrokerType::Ibkr:
            return ibkr::connect(config);
    }
    // Reached when the value matches no enumerator, such as one cast from an integer.
    return std::unexpected(BrokerError::config("unknown broker type"));
}

void check_broker_reach(const Config& config, const CheckReport& report) {
    switch (config.broker.broker_type) {
        case BrokerType::Dxtrade:
            return dxtrade::check_reach(config, report);
        case BrokerType::Ibkr:
            return ibkr::check_reach(config, report);
    }
}

bool broker_needs_login(BrokerType type) {
    return type == BrokerType::Dxtrade;
}

}  // namespace corvdesk::cli
