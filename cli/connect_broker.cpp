#include "cli/connect_broker.hpp"

#include "core/dxtrade/connect.hpp"

namespace corvdesk::cli {

BrokerResult<ConnectOutcome> connect_broker(const Config& config) {
    switch (config.broker.broker_type) {
        case BrokerType::Dxtrade:
            return dxtrade::connect(config);
        case BrokerType::Ibkr:
            break;
    }
    return std::unexpected(BrokerError::config("IBKR connector is not available in this build"));
}

}  // namespace corvdesk::cli
