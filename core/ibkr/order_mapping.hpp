// TWS order messages to broker-neutral orders: the status, order-type and time-in-force words,
// one order from its open-order message (and status), and the all-open-orders snapshot.
#pragma once

#include <cstddef>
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

// The limit price an order shows: none when unset, or 0 for a type that carries no limit.
std::optional<double> limit_price_for(const std::string& tws_order_type,
                                      std::optional<double> limit_price);

// What pairs an order's messages: the perm id, which TWS gives every order of the login; or,
// when a message carries none (0), the client id and order id (order ids count per client, and
// every order entered in the TWS window has order id 0).
struct OrderKey {
    std::int64_t perm_id = 0;
    std::int32_t client_id = 0;
    std::int64_t order_id = 0;
    bool operator==(const OrderKey&) const = default;
};
struct OrderKeyHash {
    std::size_t operator()(const OrderKey& key) const;
};
OrderKey order_key(std::int64_t perm_id, std::int32_t client_id, std::int64_t order_id);
OrderKey order_key(const tws::OpenOrder& open);
OrderKey order_key(const tws::OrderStatus& status);

// One order from its open-order message and, when one has arrived, its latest status.
Order build_order(const tws::OpenOrder& open, const std::optional<tws::OrderStatus>& status);

// The all-open-orders answer, read up to its end marker: one order per open-order message, in
// arrival order, each with the latest status message for its key wherever that arrived (TWS
// sends the status after the open order).
std::vector<Order> orders_from_messages(const std::vector<tws::OrderMessage>& messages);

// The order stream keeps at most this many orders (and as many statuses); past it, one known
// order is let go for each new one.
inline constexpr std::size_t kMaxTrackedOrders = 10'000;

// The order stream's memory: the last open-order and status message per order key, so that each
// change gives the whole order.
class OrderTracker {
  public:
    explicit OrderTracker(std::size_t limit = kMaxTrackedOrders) : limit_(limit) {}
    // Keeps `message` and gives the order it changed; none for a status whose open-order message
    // has not arrived yet (the status is kept for when it does).
    std::optional<Order> apply(const tws::OrderMessage& message);
    std::size_t size() const { return opens_.size() + statuses_.size(); }

  private:
    std::size_t limit_;
    std::unordered_map<OrderKey, tws::OpenOrder, OrderKeyHash> opens_;
    std::unordered_map<OrderKey, tws::OrderStatus, OrderKeyHash> statuses_;
};

}  // namespace corvdesk::ibkr
