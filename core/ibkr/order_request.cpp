/*
 * Maps a ticket onto the settings of a TWS order and reads order id text. Nothing here keeps
 * state, and input that cannot be mapped comes back as a config error.
 */
#include "core/ibkr/order_request.hpp"

#include "core/util/number_text.hpp"

namespace corvdesk::ibkr {

BrokerResult<tws::OrderRequest> order_request(const OrderTicket& ticket,
                                              const std::string& account) {
    tws::OrderRequest order;
    if (ticket.order_type == "MARKET") {
        // A limit price on a MARKET ticket is not copied into the order.
        order.order_type = "MKT";
    } else if (ticket.order_type == "LIMIT") {
        if (!ticket.limit_price) {
            return std::unexpected(BrokerError::config("Limit price required for LIMIT orders"));
        }
        order.order_type = "LMT";
        order.limit_price = ticket.limit_price;
    } else {
        // The match is exact, so "limit" in lower case ends here too.
        return std::unexpected(BrokerError::config("Unsupported order type: " + ticket.order_type));
    }
    order.action = ticket.side == "BUY" ? "BUY" : "SELL";
    order.total_quantity = ticket.quantity;
    // A fill-or-kill order must never become a day order that can fill in part.
    const std::string& tif = ticket.time_in_force;
    // The || chain is evaluated before the ?:, so "IOC" stays "IOC", while "gtc" becomes "DAY".
    order.tif = tif == "GTC" || tif == "IOC" || tif == "FOK" ? tif : "DAY";
    order.account = account;
    return order;
}

std::string tws_error_text(std::int32_t code, const std::string& text) {
    return "error " + std::to_string(code) + ": " + text;
}

BrokerResult<std::int32_t> parse_order_id(const std::string& text) {
    if (auto id = parse_int32(text)) return *id;
    return std::unexpected(BrokerError::config("Invalid order ID: " + text));
}

}  // namespace corvdesk::ibkr
