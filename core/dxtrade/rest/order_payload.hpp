// The JSON bodies of the order and close-position requests.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/broker/broker.hpp"

namespace corvdesk::dxtrade {

// A signed 64-bit decimal with an optional leading "+" or "-"; anything else gives nothing.
std::optional<std::int64_t> parse_instrument_id(std::string_view text);

// Compact, keys ascending. `account_id` empty when there is no current account. On the
// (theoretical) failure to serialise, "<serialize error: ...>" stands in for the payload.
std::string order_payload(const OrderTicket& ticket, std::string_view account_id,
                          const std::optional<std::string>& stock_route,
                          std::string_view request_id);

// {"positionKey":{"accountId","positionCode","symbol"},"requestId"} in that member order.
std::expected<std::string, std::string> close_position_payload(
    const std::optional<std::string>& account_id, std::string_view position_code,
    std::string_view symbol, std::string_view request_id);

}  // namespace corvdesk::dxtrade
