/*
 * Builds the JSON bodies for placing an order and for closing a position. Optional values are left
 * out when absent, and the order type decides which prices are included. The order body uses a
 * tree that sorts its keys, so the order of assignments there does not affect the text.
 */
#include "core/dxtrade/rest/order_payload.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/util/number_text.hpp"

namespace corvdesk::dxtrade {

namespace {

// 2^63 is exact as a double, whereas the largest int64 is not, so the range test compares against
// this value.
constexpr double kTwoTo63 = 9223372036854775808.0;

// JSON has no NaN or infinity, so such a price is sent as null with its key kept; an absent price
// has no key at all.
nlohmann::json price_or_null(double price) {
    return std::isfinite(price) ? nlohmann::json(price) : nlohmann::json(nullptr);
}

// Whole non-zero quantities are integers on the wire; zero (either sign) and fractions are floats.
nlohmann::json signed_quantity(double quantity, std::string_view side) {
    // The sign comes from the side alone: SELL with 5 or -5 gives -5, and any other side gives 5.
    double value = std::fabs(quantity);
    if (side == "SELL") value = -value;
    // The upper bound is exclusive because 2^63 itself does not fit in an int64, while -2^63 does.
    // Outside this range the cast would be undefined.
    if (std::isfinite(value) && value != 0.0 && std::trunc(value) == value && value >= -kTwoTo63 &&
        value < kTwoTo63) {
        return static_cast<std::int64_t>(value);
    }
    // Zero, fractions such as 2.5 and whole numbers too large for an int64 stay floating point.
    return price_or_null(value);
}

}  // namespace

std::optional<std::int64_t> parse_instrument_id(std::string_view text) {
    return parse_int64(text);
}

std::string order_payload(const OrderTicket& ticket, std::string_view account_id,
                          const std::optional<std::string>& stock_route,
                          std::string_view request_id) {
    nlohmann::json leg = nlohmann::json::object();
    if (ticket.instrument_id) {
        // An id that does not parse as an integer is left out, and the leg then identifies the
        // instrument by symbol alone.
        if (auto id = parse_instrument_id(*ticket.instrument_id)) leg["instrumentId"] = *id;
    }
    leg["positionEffect"] = ticket.position_effect.value_or("OPENING");
    leg["ratioQuantity"] = 1;
    leg["symbol"] = ticket.symbol;

    nlohmann::json payload = nlohmann::json::object();
    payload["accountId"] = std::string(account_id);
    if (stock_route) payload["additionalParameters"] = {{"DXBRO_ROUTING", *stock_route}};
    // The explicit array call keeps the single leg wrapped in a list.
    payload["legs"] = nlohmann::json::array({leg});
    // STOP_LIMIT is in both tests and can carry two prices. A limit price on a STOP_MARKET ticket
    // is ignored, and a type in neither test sends no price.
    const bool has_limit = ticket.order_type == "LIMIT" || ticket.order_type == "STOP_LIMIT";
    const bool has_stop = ticket.order_type == "STOP_MARKET" || ticket.order_type == "STOP_LIMIT";
    if (has_limit && ticket.limit_price) payload["limitPrice"] = price_or_null(*ticket.limit_price);
    payload["orderSide"] = ticket.side;
    payload["orderType"] = ticket.order_type;
    payload["quantity"] = signed_quantity(ticket.quantity, ticket.side);
    payload["requestId"] = std::string(request_id);
    if (has_stop && ticket.stop_price) payload["stopPrice"] = price_or_null(*ticket.stop_price);
    payload["timeInForce"] = ticket.time_in_force;
    try {
        return payload.dump();
    } catch (const nlohmann::json::exception& e) {
        return std::string("<serialize error: ") + e.what() + ">";
    }
}

// Serialization failure, for example from invalid UTF-8 in a code or symbol, is returned as the
// error and not as body text.
std::expected<std::string, std::string> close_position_payload(
    const std::optional<std::string>& account_id, std::string_view position_code,
    std::string_view symbol, std::string_view request_id) {
    // This tree keeps insertion order, so the order of the assignments below is the order on the
    // wire.
    nlohmann::ordered_json key = nlohmann::ordered_json::object();
    // Without an account the key is omitted, not sent as null.
    if (account_id) key["accountId"] = *account_id;
    key["positionCode"] = std::string(position_code);
    key["symbol"] = std::string(symbol);
    nlohmann::ordered_json request = nlohmann::ordered_json::object();
    request["positionKey"] = std::move(key);
    request["requestId"] = std::string(request_id);
    try {
        return request.dump();
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace corvdesk::dxtrade
