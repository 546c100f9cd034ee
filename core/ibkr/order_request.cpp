#include "core/ibkr/order_request.hpp"

#include "core/util/number_text.hpp"

namespace corvdesk::ibkr {

BrokerResult<tws::OrderRequest> order_request(const OrderTicket& ticket,
                                              const std::string& account) {
    tws::OrderRequest order;
    if (ticket.order_type == "MARKET") {
        order.order_type = "MKT";
    } else if (ticket.order_type == "LIMIT") {
        if (!ticket.limit_price) {
            return std::unexpected(BrokerError::config("Limit price required for LIMIT orders"));
        }
        order.order_type = "LMT";
        order.limit_price = ticket.limit_price;
    } else {
        return std::unexpected(BrokerError::config("Unsupported order type: " + ticket.order_type));
    }
    order.action = ticket.side == "BUY" ? "BUY" : "SELL";
    order.total_quantity = ticket.quantity;
    order.tif = ticket.time_in_force == "GTC" || ticket.time_in_force == "IOC"
                    ? ticket.time_in_force
                    : "DAY";
    order.account = account;
    return order;
}

BrokerResult<std::int32_t> parse_order_id(const std::string& text) {
    if (auto id = parse_int32(text)) return *id;
    return std::unexpected(BrokerError::config("Invalid order ID: " + text));
}

}  // namespace corvdesk::ibkr
