/*
 * Works out the message to push after an order, cancel or close request has been answered.
 * order_reaction recognises the endpoint, reads the account, code and symbol, and passes them to
 * react with the scenario's reply object and a callback that builds the order. react chooses
 * between silence, a rejection and an order update, and calls the callback only for an update.
 * Nothing is sent or delayed here: the envelope and its delay go back to the caller.
 */
#include "order_reactions.hpp"

#include <atomic>
#include <cmath>
#include <functional>

#include "stream_frames.hpp"

namespace sim {
namespace {

using nlohmann::json;

// Text that is not JSON becomes an empty object, so lookups find no fields instead of throwing.
// Valid JSON of another kind, such as an array, comes back as it is.
json parsed(const std::string& text) {
    json value = json::parse(text, nullptr, false);
    return value.is_discarded() ? json::object() : value;
}

// Gives empty text for a missing key. Values that are not strings are written as JSON, so the
// number 1000 becomes "1000". The contains check must come first, since [] on a const object needs
// the key to exist.
std::string text_of(const json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) return {};
    const json& value = object[key];
    return value.is_string() ? value.get<std::string>() : value.dump();
}

std::chrono::milliseconds delay_of(const json& reply) {
    return std::chrono::milliseconds(reply.value("after_ms", 0LL));
}

// The TRADE_LOG message a DXtrade back end sends for a refused order.
json rejection_envelope(const std::string& account, const std::string& code,
                        const std::string& symbol, const std::string& reason) {
    json parameters = {{"orderStatus", "REJECTED"}, {"rejectReason", reason}, {"symbol", symbol}};
    // The code is left out when empty, as it is for a refused close.
    if (!code.empty()) parameters["orderCode"] = code;
    return {
        {"type", "MESSAGE"},
        {"accountId", account},
        {"body", json::array({{{"messageCategory", "TRADE_LOG"}, {"parametersTO", parameters}}})}};
}

json orders_envelope(const std::string& account, json order) {
    return {{"type", "ORDERS"}, {"accountId", account}, {"body", json::array({std::move(order)})}};
}

// The order a placed request stands for, as the ORDERS message carries it.
json placed_order(const json& request, const json& reply, const std::string& status) {
    // Taken from the REST reply, so the pushed order carries the id the client was given. It
    // serves as the chain id too.
    const std::string order_id = text_of(reply, "orderId");
    json order = {{"account", text_of(request, "accountId")},
                  {"orderId", order_id},
                  {"orderChainId", order_id},
                  {"clientOrderId", text_of(request, "requestId")},
                  {"side", text_of(request, "orderSide")},
                  {"type", text_of(request, "orderType")},
                  {"tif", text_of(request, "timeInForce")},
                  {"status", status}};
    // Only the first leg names the instrument; further legs do not show in the message.
    if (request.contains("legs") && request["legs"].is_array() && !request["legs"].empty()) {
        order["instrument"] = text_of(request["legs"][0], "symbol");
    }
    if (request.contains("quantity") && request["quantity"].is_number()) {
        // The sign is dropped, since the side has its own field: a quantity of -100 is pushed as
        // 100.
        order["quantity"] = std::fabs(request["quantity"].get<double>());
    }
    // Prices are copied only when the request has them, with their JSON type unchanged.
    for (const char* price : {"limitPrice", "stopPrice"}) {
        if (request.contains(price)) order[price] = request[price];
    }
    return order;
}

std::optional<Reaction> react(const json& reply, const std::string& account,
                              const std::string& code, const std::string& symbol,
                              const std::function<json(const std::string&)>& order) {
    // A reply missing from the scenario arrives here as null, which means silence: nothing is
    // pushed.
    if (!reply.is_object()) return std::nullopt;
    // "reject" wins over "status" when a reply has both; its text becomes the reject reason.
    if (reply.contains("reject")) {
        return Reaction{rejection_envelope(account, code, symbol, text_of(reply, "reject")),
                        delay_of(reply)};
    }
    // Without a status the order is reported as WORKING. A reply of {"status": "FILLED",
    // "after_ms": 250} gives a FILLED order with a delay of 250 ms.
    return Reaction{orders_envelope(account, order(reply.value("status", std::string("WORKING")))),
                    delay_of(reply)};
}

}  // namespace

std::optional<Reaction> order_reaction(const json& section, const AnsweredRequest& request) {
    // A request refused over REST changed no order, so no stream message follows it.
    if (request.status >= 400) return std::nullopt;
    const auto reply_for = [&](const char* key) {
        return section.is_object() && section.contains(key) ? section[key] : json();
    };
    if (request.method == "POST" && request.path == "/api/orders/single") {
        const json body = parsed(request.body);
        const json reply = parsed(request.reply_body);
        const std::string symbol =
            body.contains("legs") && body["legs"].is_array() && !body["legs"].empty()
                ? text_of(body["legs"][0], "symbol")
                : std::string();
        // The callback holds references to these locals; that works because react calls it before
        // returning and does not keep it.
        return react(reply_for("order_reply"), text_of(body, "accountId"),
                     text_of(reply, "orderId"), symbol,
                     [&](const std::string& status) { return placed_order(body, reply, status); });
    }
    if (request.method == "DELETE" && request.path == "/api/orders/cancel") {
        const std::string chain = query_value(request.raw_query, "orderChainId");
        const std::string account = query_value(request.raw_query, "accountId");
        // A cancel knows only the account and the chain from its query, so the update carries just
        // these and the new status, and a rejection has an empty symbol.
        return react(reply_for("cancel_reply"), account, chain, "", [&](const std::string& status) {
            return json{{"account", account}, {"orderChainId", chain}, {"status", status}};
        });
    }
    if (request.method == "POST" && request.path == "/api/positions/close") {
        static std::atomic<int> next_close{1};
        const json body = parsed(request.body);
        const json key = body.value("positionKey", json::object());
        const std::string account = text_of(key, "accountId");
        const std::string symbol = text_of(key, "symbol");
        // The number is used up by each close request that gets here, even if the scenario then
        // rejects it or stays silent, so pushed ids can have gaps.
        const std::string order_id = "close-" + std::to_string(next_close++);
        // A refused close names no order, only the symbol.
        return react(reply_for("close_reply"), account, "", symbol, [&](const std::string& status) {
            return json{{"account", account},       {"orderId", order_id},
                        {"orderChainId", order_id}, {"clientOrderId", text_of(body, "requestId")},
                        {"instrument", symbol},     {"type", "MARKET"},
                        {"status", status}};
        });
    }
    return std::nullopt;
}

}  // namespace sim
