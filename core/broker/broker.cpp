/*
 * Supplies the default close by position code, the conversions between reply text and receipt, and
 * the market ticket that flattens a position.
 */
#include "core/broker/broker.hpp"

#include <cmath>

namespace corvdesk {

BrokerResult<OrderReceipt> Broker::submit_close(const Position& position) {
    const std::string symbol = position.symbol.value_or("");
    const std::optional<std::string> code =
        position.position_key ? position.position_key->position_code : std::nullopt;
    if (!code) {
        return std::unexpected(
            BrokerError::config("The position in " + symbol + " has no position code"));
    }
    // The virtual call reaches the connector's own close; its text or error is then wrapped as a
    // receipt.
    return receipt_of(close_position(*code, symbol));
}

BrokerResult<OrderReceipt> receipt_of(BrokerResult<std::string> text) {
    if (!text) return std::unexpected(std::move(text.error()));
    OrderReceipt receipt;
    receipt.text = std::move(*text);
    return receipt;
}

// Only the text survives: ids, status and an answered of false are dropped, so a caller needing
// them must look first.
BrokerResult<std::string> text_of(BrokerResult<OrderReceipt> receipt) {
    if (!receipt) return std::unexpected(std::move(receipt.error()));
    return std::move(receipt->text);
}

OrderTicket closing_ticket(const Position& position) {
    const double quantity = position.quantity.value_or(0.0);
    OrderTicket ticket;
    ticket.symbol = position.symbol.value_or("");
    // The sign picks the side and fabs gives the size: -3 becomes BUY 3, and 5 becomes SELL 5.
    ticket.side = quantity < 0 ? "BUY" : "SELL";
    ticket.order_type = "MARKET";
    ticket.quantity = std::fabs(quantity);
    ticket.time_in_force = "DAY";
    ticket.position_effect = "CLOSING";
    return ticket;
}

}  // namespace corvdesk
