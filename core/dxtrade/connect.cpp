#include "core/dxtrade/connect.hpp"

namespace corvdesk::dxtrade {

// Replaced by the full sequence once the HTTP session and the stream exist.
BrokerResult<ConnectOutcome> connect(const Config&) {
    return std::unexpected(BrokerError::config("the DXtrade connector is not built yet"));
}

}  // namespace corvdesk::dxtrade
