#include "core/ibkr/order_mapping.hpp"

#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace corvdesk::ibkr {
namespace {

// Order types that never carry a limit: TWS may still send a limit price of 0 for them.
bool type_without_limit(std::string_view tws_order_type) {
    return tws_order_type == "MKT" || tws_order_type == "STP" || tws_order_type == "MOC" ||
           tws_order_type == "MIT" || tws_order_type == "TRAIL";
}

std::optional<double> limit_price_of(const tws::OpenOrder& open) {
    if (!open.limit_price) return std::nullopt;
    const double price = *open.limit_price;
    // The API marks an unset price with the largest double.
    if (price >= std::numeric_limits<double>::max()) return std::nullopt;
    if (price == 0.0 && type_without_limit(open.order_type)) return std::nullopt;
    return price;
}

}  // namespace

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
    order.status = order_status_word(status ? status->status : open.status);
    order.side = open.action == "BUY" ? "BUY" : "SELL";
    order.tif = time_in_force_word(open.tif);
    order.time_in_force = order.tif;
    order.quantity = open.total_quantity;
    order.limit_price = limit_price_of(open);
    if (status) {
        order.filled_quantity = status->filled;
        order.remaining_quantity = status->remaining;
        if (status->avg_fill_price > 0.0) order.average_price = status->avg_fill_price;
    }
    return order;
}

std::vector<Order> orders_from_messages(const std::vector<tws::OrderMessage>& messages) {
    std::unordered_map<std::int64_t, const tws::OrderStatus*> latest_status;
    for (const tws::OrderMessage& message : messages) {
        if (const auto* status = std::get_if<tws::OrderStatus>(&message)) {
            latest_status[status->order_id] = status;
        }
    }
    std::vector<Order> orders;
    for (const tws::OrderMessage& message : messages) {
        const auto* open = std::get_if<tws::OpenOrder>(&message);
        if (!open) continue;
        std::optional<tws::OrderStatus> status;
        if (auto found = latest_status.find(open->order_id); found != latest_status.end()) {
            status = *found->second;
        }
        orders.push_back(build_order(*open, status));
    }
    return orders;
}

std::optional<Order> OrderTracker::take(const tws::OrderMessage& message) {
    if (const auto* open = std::get_if<tws::OpenOrder>(&message)) {
        opens_[open->order_id] = *open;
        std::optional<tws::OrderStatus> status;
        if (auto found = statuses_.find(open->order_id); found != statuses_.end()) {
            status = found->second;
        }
        return build_order(*open, status);
    }
    const auto& status = std::get<tws::OrderStatus>(message);
    statuses_[status.order_id] = status;
    auto found = opens_.find(status.order_id);
    if (found == opens_.end()) return std::nullopt;
    return build_order(found->second, status);
}

}  // namespace corvdesk::ibkr
