/*
 * Keeps the orders and client ids that the simulator's connections share, under one mutex that
 * each method takes after construction. Orders stay in one vector as JSON: upsert() and place()
 * put them there, cancel() rewrites the status in place, and open_orders() filters out finished
 * ones, so the id of a finished order still counts as used. A client id won through claim_client()
 * has to be given back with release_client(), which wakes claims waiting for it.
 */
#include "tws_book.hpp"

#include <algorithm>

namespace sim::tws {

namespace {

using nlohmann::json;

// An order without a status counts as "Submitted", so it is still open and can be cancelled.
bool is_final(const json& order) {
    const std::string status = order.value("status", std::string("Submitted"));
    return status == "Filled" || status == "Cancelled" || status == "ApiCancelled";
}

// Accepts an id as number or text, so 42 and "42" compare equal. A missing key, another type, or
// text that std::stoll rejects or finds out of range gives 0.
long long id_of(const json& order, const char* key) {
    const auto found = order.find(key);
    if (found == order.end()) return 0;
    if (found->is_number_integer()) return found->get<long long>();
    if (found->is_string()) {
        try {
            return std::stoll(found->get<std::string>());
        } catch (const std::exception&) {
            return 0;
        }
    }
    return 0;
}

}  // namespace

TwsBook::TwsBook(const json& section) : first_valid_id_(section.value("next_valid_id", 1LL)) {
    for (const json& order : section.value("open_orders", json::array())) {
        if (order.is_object()) orders_.push_back(order);
    }
    for (const json& id : section.value("clients_in_use", json::array())) {
        if (id.is_number_integer()) scenario_clients_in_use_.insert(id.get<long long>());
    }
}

bool TwsBook::claim_client(long long client_id, std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    if (scenario_clients_in_use_.contains(client_id)) return false;
    // The wait gives up the mutex, so release_client() can run meanwhile. Its result is not
    // needed: after a timeout the id is still in the set and the insert below reports false.
    released_.wait_for(lock, grace, [&] { return !connected_clients_.contains(client_id); });
    return connected_clients_.insert(client_id).second;
}

void TwsBook::release_client(long long client_id) {
    {
        std::lock_guard lock(mutex_);
        connected_clients_.erase(client_id);
    }
    // Waiters may want different ids, so waking just one could wake the wrong one and leave the
    // right one to its timeout.
    released_.notify_all();
}

std::vector<json> TwsBook::open_orders() const {
    std::lock_guard lock(mutex_);
    std::vector<json> out;
    for (const json& order : orders_) {
        if (!is_final(order)) out.push_back(order);
    }
    return out;
}

void TwsBook::upsert(const json& order) {
    std::lock_guard lock(mutex_);
    const auto same = std::find_if(orders_.begin(), orders_.end(), [&](const json& known) {
        return id_of(known, "order_id") == id_of(order, "order_id") &&
               id_of(known, "client_id") == id_of(order, "client_id");
    });
    if (same != orders_.end()) {
        *same = order;
    } else {
        orders_.push_back(order);
    }
}

std::expected<json, TwsError> TwsBook::place(json order) {
    std::lock_guard lock(mutex_);
    const long long order_id = id_of(order, "order_id");
    const bool used = std::any_of(orders_.begin(), orders_.end(), [&](const json& known) {
        return id_of(known, "order_id") == order_id &&
               id_of(known, "client_id") == id_of(order, "client_id");
    });
    if (used) return std::unexpected(TwsError{order_id, 103, "Duplicate order id"});
    // Numbered only after the duplicate check, so a refused order uses up no permanent id.
    order["perm_id"] = next_perm_id_++;
    orders_.push_back(order);
    return order;
}

std::expected<json, TwsError> TwsBook::cancel(long long order_id) {
    std::lock_guard lock(mutex_);
    const std::string id = std::to_string(order_id);
    const auto found = std::find_if(orders_.begin(), orders_.end(), [&](const json& known) {
        return id_of(known, "order_id") == order_id;
    });
    if (found == orders_.end()) {
        return std::unexpected(TwsError{
            order_id, 10147, "OrderId " + id + " that needs to be cancelled is not found."});
    }
    if (is_final(*found)) {
        return std::unexpected(TwsError{order_id, 10148,
                                        "OrderId " + id +
                                            " that needs to be cancelled cannot be cancelled, "
                                            "state: " +
                                            found->value("status", std::string()) + "."});
    }
    (*found)["status"] = "Cancelled";
    // status_of() prefers the nested status over the order's own, so both must change together.
    if (found->contains("order_status") && (*found)["order_status"].is_object()) {
        (*found)["order_status"]["status"] = "Cancelled";
    }
    return *found;
}

long long TwsBook::next_valid_id() const {
    std::lock_guard lock(mutex_);
    long long next = first_valid_id_;
    // With a first id of 1 and orders 5 and 7 in the book, the result is 8; an empty book gives 1.
    for (const json& order : orders_) next = std::max(next, id_of(order, "order_id") + 1);
    return next;
}

}  // namespace sim::tws
