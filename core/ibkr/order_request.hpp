// What place_order and cancel_order check before TWS is contacted: the order settings a ticket
// turns into, and the order id text.
#pragma once

#include <cstdint>
#include <string>

#include "core/broker/broker.hpp"
#include "core/ibkr/tws/messages.hpp"

namespace corvdesk::ibkr {

// MARKET and LIMIT only (a limit needs its price); "BUY" buys, every other side sells; GTC, IOC
// and FOK kept, every other time in force is a day order.
BrokerResult<tws::OrderRequest> order_request(const OrderTicket& ticket,
                                              const std::string& account);

// How an error TWS sent about an order reads in messages: "error 201: Order rejected - ...".
std::string tws_error_text(std::int32_t code, const std::string& text);

// A signed 32-bit decimal with an optional "+" or "-": "+12" -> 12; "12a" -> "Invalid order ID:
// 12a".
BrokerResult<std::int32_t> parse_order_id(const std::string& text);

}  // namespace corvdesk::ibkr
