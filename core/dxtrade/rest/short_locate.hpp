// Short-locate requests: issue a locate for a symbol and quantity, accept or decline a quote.
// The back end may refuse with HTTP 200 and {"status":"FAILED"|"ERROR","message":...}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/broker/broker.hpp"
#include "core/dxtrade/http/session.hpp"

namespace corvdesk::dxtrade {

BrokerResult<void> issue_short_locate(const Session& session,
                                      const std::optional<std::string>& account_id,
                                      std::string_view symbol, std::int64_t quantity);
BrokerResult<void> accept_short_locate(const Session& session,
                                       const std::optional<std::string>& account_id,
                                       std::string_view locate_id);
BrokerResult<void> decline_short_locate(const Session& session,
                                        const std::optional<std::string>& account_id,
                                        std::string_view locate_id);

}  // namespace corvdesk::dxtrade
