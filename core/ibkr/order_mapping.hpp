// TWS order messages to broker-neutral orders: the status, order-type and time-in-force words,
// one order from its open-order message (and status), and the all-open-orders snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ibkr/tws/messages.hpp"
#include "core/model/records.hpp"

namespace corvdesk::ibkr {

// "PreSubmitted" -> "PENDING", "Submitted" -> "WORKING", ...; unknown words unchanged.
std::string order_status_word(const std::string& tws_status);
// "MKT" -> "MARKET", "LMT" -> "LIMIT", "STP" -> "STOP", "STP LMT" -> "STOP_LIMIT"; others
// unchanged.
std::string order_type_word(const std::string& tws_order_type);
// "GTC", "IOC", "GTD" kept; every other time in force is a day order.
std::string time_in_force_word(const std::string& tws_tif);

// One order from its open-order message and, when one has arrived, its latest status.
Order build_order(const tws::OpenOrder& open, const std::optional<tws::OrderStatus>& status);

// The all-open-orders answer, read up to its end marker: one order per open-order message, in
// arrival order, each with the latest status message for its id wherever that arrived (TWS sends
// the status after the open order).
std::vector<Order> orders_from_messages(const std::vector<tws::OrderMessage>& messages);

// The order stream's memory: the last open-order and status message per order id, so that each
// change gives the whole order.
class OrderTracker {
  public:
    // The changed order; none for a status whose open-order message has not arrived yet (the
    // status is kept for when it does).
    std::optional<Order> take(const tws::OrderMessage& message);

  private:
    std::unordered_map<std::int64_t, tws::OpenOrder> opens_;
    std::unordered_map<std::int64_t, tws::OrderStatus> statuses_;
};

}  // namespace corvdesk::ibkr
