// An AAPL order ticket for the IBKR tests.
#pragma once

#include <optional>
#include <string>

#include "core/broker/broker.hpp"

namespace corvdesk::ibkr::test {

// Fills an AAPL ticket from the caller's side, type, limit and time in force; an empty limit
// leaves the order without a price, and quantity is 25 unless given.
inline OrderTicket stock_ticket(std::string side, std::string type, std::optional<double> limit,
                                std::string tif, double quantity = 25) {
    OrderTicket ticket;
    ticket.symbol = "AAPL";
    ticket.side = std::move(side);
    ticket.order_type = std::move(type);
    ticket.quantity = quantity;
    ticket.limit_price = limit;
    ticket.time_in_force = std::move(tif);
    return ticket;
}

}  // namespace corvdesk::ibkr::test
