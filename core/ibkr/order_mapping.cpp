/*
 * Turns TWS open-order and status messages into broker-neutral orders, pairing the two kinds by
 * OrderKey. A snapshot is handled in one go by orders_from_messages, while OrderTracker does the
 * same for a live stream, remembering both kinds so that either can complete the other. Both end
 * in build_order, which takes the order's terms from the open-order message and its fills from the
 * status.
 */
#include "core/ibkr/order_mapping.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace corvdesk::ibkr {
namespace {

// Order types whose limit price field is the order's own limit: for them even 0 is a price. For
// every other type (MKT, STP, MTL, MKT PRT, BOX TOP, ...) and for those where the field is an
// optional cap (REL, PEG MKT, PEG MID, MIDPRICE, ...), 0 means no limit price.
constexpr std::array<std::string_view, 11> kTypesWithLimit = {
    "LMT",       "STP LMT",   "LIT",       "LOC",    "LOO", "TRAIL LIMIT",
    "TRAIL LIT", "LMT + MKT", "REL + LMT", "LMTSTK", "AUC"};

bool type_with_limit(std::string_view tws_order_type) {
    return std::find(kTypesWithLimit.begin(), kTypesWithLimit.end(), tws_order_type) !=
           kTypesWithLimit.end();
}

}  // namespace

std::optional<double> limit_price_for(const std::string& tws_order_type,
                                      std::optional<double> limit_price) {
    if (!limit_price) return std::nullopt;
    const std::optional<double> price = tws::present_value(*limit_price);
    // An unset price is an empty optional here, which never equals 0.0, so it falls through and is
    // returned as none. A 0 on "MKT" becomes none, while a 0 on "LMT" stays 0.
    if (price == 0.0 && !type_with_limit(tws_order_type)) return std::nullopt;
    return price;
}

OrderKey order_key(std::int64_t perm_id, std::int32_t client_id, std::int64_t order_id) {
    // The other two fields are zeroed so that messages match on the perm id alone: perm id 77
    // gives {77, 0, 0} whatever the client and order id, while client 1, order 5 without a perm id
    // gives {0, 1, 5}.
    if (perm_id != 0) return {perm_id, 0, 0};
    return {0, client_id, order_id};
}

OrderKey order_key(const tws::OpenOrder& open) {
    return order_key(open.perm_id, open.client_id, open.order_id);
}

OrderKey order_key(const tws::OrderStatus& status) {
    return order_key(status.perm_id, status.client_id, status.order_id);
}

std::size_t OrderKeyHash::operator()(const OrderKey& key) const {
    const std::size_t a = std::hash<std::int64_t>{}(key.perm_id);
    const std::size_t b = std::hash<std::int64_t>{}(key.order_id);
    const std::size_t c = std::hash<std::int32_t>{}(key.client_id);
    // The multiplication and the shift keep equal parts from cancelling out: where integers hash
    // to themselves, a plain XOR would send client 5, order 5 and client 6, order 6 to the same
    // value.
    return a ^ (b * 0x9E3779B97F4A7C15ull) ^ (c << 1);
}

std::string order_status_word(const std::string& tws_status) {
    if (tws_status == "ApiPending" || tws_status == "PendingSubmit" ||
        tws_status == "PreSubmitted") {
        return "PENDING";
    }
    if (tws_status == "Submitted") return "WORKING";
    if (tws_status == "Filled") return "FILLED";
    if (tws_status == "Cancelled" || tws_status == "ApiCancelled") return "CANCELLED";
    if (tws_status == "Inactive") return "REJECTED";
    return tws_status;
}

std::string order_type_word(const std::string& tws_order_type) {
    if (tws_order_type == "MKT") return "MARKET";
    if (tws_order_type == "LMT") return "LIMIT";
    if (tws_order_type == "STP") return "STOP";
    if (tws_order_type == "STP LMT") return "STOP_LIMIT";
    return tws_order_type;
}

std::string time_in_force_word(const std::string& tws_tif) {
    if (tws_tif == "GTC" || tws_tif == "IOC" || tws_tif == "GTD") return tws_tif;
    return "DAY";
}

Order build_order(const tws::OpenOrder& open, const std::optional<tws::OrderStatus>& status) {
    Order order;
    order.account = open.account;
    order.order_id = std::to_string(open.order_id);
    order.order_chain_id = order.order_id;
    order.order_type = order_type_word(open.order_type);
    order.instrument = open.contract.symbol;
    // A separate status message takes precedence over the status carried inside the open order.
    order.status = order_status_word(status ? status->status : open.status);
    // Every action other than "BUY" counts as a sale, so "SSHORT" also shows as "SELL".
    order.side = open.action == "BUY" ? "BUY" : "SELL";
    order.tif = time_in_force_word(open.tif);
    order.time_in_force = order.tif;
    order.quantity = tws::present_value(open.total_quantity);
    order.limit_price = limit_price_for(open.order_type, open.limit_price);
    if (status) {
        order.filled_quantity = tws::present_value(status->filled);
        order.remaining_quantity = tws::present_value(status->remaining);
        const std::optional<double> average = tws::present_value(status->avg_fill_price);
        // An average of 0 means nothing has filled yet, so it is not shown as a price; an unset
        // average fails the comparison too.
        if (average > 0.0) order.average_price = average;
    }
    return order;
}

namespace {

// The status of an open order: by perm id; by (client id, order id) when either message lacks a
// perm id (order ids repeat across clients, and every order of the TWS window has id 0).
template <class Statuses>
const tws::OrderStatus* status_for(const Statuses& statuses, const tws::OpenOrder& open) {
    if (auto found = statuses.find(order_key(open)); found != statuses.end()) return &found->second;
    // Without a perm id the first lookup already used the client and order id, so a second would
    // only repeat it.
    if (open.perm_id == 0) return nullptr;
    auto found = statuses.find(order_key(0, open.client_id, open.order_id));
    return found != statuses.end() ? &found->second : nullptr;
}

}  // namespace

std::vector<Order> orders_from_messages(const std::vector<tws::OrderMessage>& messages) {
    // Statuses are collected in a first pass because they may come after their open order; a later
    // status for the same key replaces the earlier one.
    std::unordered_map<OrderKey, tws::OrderStatus, OrderKeyHash> latest_status;
    for (const tws::OrderMessage& message : messages) {
        if (const auto* status = std::get_if<tws::OrderStatus>(&message)) {
            latest_status.insert_or_assign(order_key(*status), *status);
        }
    }
    std::vector<Order> orders;
    for (const tws::OrderMessage& message : messages) {
        const auto* open = std::get_if<tws::OpenOrder>(&message);
        if (!open) continue;
        std::optional<tws::OrderStatus> status;
        if (const auto* found = status_for(latest_status, *open)) status = *found;
        orders.push_back(build_order(*open, status));
    }
    return orders;
}

namespace {

template <class Map, class Value>
void keep_bounded(Map& map, const OrderKey& key, Value value, std::size_t limit) {
    // Only a new key at the limit pushes an entry out, and which one is up to the map's order, not
    // age. With a limit of 2 and keys A and B held, updating A evicts nothing, while adding C
    // drops A or B.
    if (map.size() >= limit && !map.contains(key)) map.erase(map.begin());
    map.insert_or_assign(key, std::move(value));
}

}  // namespace

std::optional<Order> OrderTracker::apply(const tws::OrderMessage& message) {
    if (const auto* open = std::get_if<tws::OpenOrder>(&message)) {
        std::optional<tws::OrderStatus> status;
        // Picks up a status that arrived before this message, or the last one known when TWS
        // repeats the open order, so fills are not lost from the result.
        if (const auto* found = status_for(statuses_, *open)) status = *found;
        keep_bounded(opens_, order_key(*open), *open, limit_);
        return build_order(*open, status);
    }
    const auto& status = std::get<tws::OrderStatus>(message);
    auto found = opens_.find(order_key(status));
    // Covers an open order that came without a perm id: stored under {0, 1, 5}, it is missed by a
    // status with perm id 77 but found by that status's client 1 and order 5.
    if (found == opens_.end() && status.perm_id != 0) {
        found = opens_.find(order_key(0, status.client_id, status.order_id));
    }
    if (found == opens_.end()) {
        // Kept for when its open order arrives.
        keep_bounded(statuses_, order_key(status), status, limit_);
        return std::nullopt;
    }
    // Storing the status changes only statuses_, so the iterator into opens_ stays valid for the
    // next line.
    keep_bounded(statuses_, order_key(status), status, limit_);
    return build_order(found->second, status);
}

}  // namespace corvdesk::ibkr
