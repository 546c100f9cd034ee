#include "cli/connect_broker.hpp"

#include "core/dxtrade/connect.hpp"
#include "core/ibkr/connect.hpp"

namespace corvdesk::cli {

BrokerResult<ConnectOutcome> connect_broker(const Config& config) {
    switch (config.broker.broker_type) {
        case BrokerType::Dxtrade:
            return dxtrade::connect(config);
        case BrokerType::Ibkr:
            return ibkr::connect(config);
    }
    return std::unexpected(BrokerError::config("unknown broker type"));
}

}  // namespace corvdesk::cli
