/*
 * Converts wire records into the broker-neutral ones: accounts, price quotes and short locate
 * requests, plus a pass that completes orders in place. Order-list entries and update messages use
 * different status words, so each has its own table behind one shared lookup. The functions keep
 * no state between calls, and the caller passes in the current time as text.
 */
#include "core/dxtrade/stream/wire_records.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json/json_document.hpp"
#include "core/json/json_write.hpp"
#include "core/util/time_text.hpp"

namespace corvdesk::dxtrade {

namespace {

// The word views a string literal, so the tables own no text and can be constexpr.
struct StatusWord {
    std::string_view word;
    ShortLocateStatus status;
};

// The locate workflow's states, as order-list entries carry them.
constexpr std::array kLocateStates{
    StatusWord{"PRICE_INQUIRED", ShortLocateStatus::Pending},
    StatusWord{"LOCATE_OFFER_RECEIVED", ShortLocateStatus::Quoted},
    StatusWord{"LOCATE_OFFER_ACCEPTED", ShortLocateStatus::Accepted},
    StatusWord{"LOCATE_FILLED", ShortLocateStatus::Accepted},
    StatusWord{"REJECTED", ShortLocateStatus::Failed},
    StatusWord{"EXPIRED", ShortLocateStatus::Expired},
};

// The request statuses, as update messages carry them.
constexpr std::array kRequestStatuses{
    StatusWord{"PENDING", ShortLocateStatus::Pending},
    StatusWord{"SUBMITTED", ShortLocateStatus::Pending},
    StatusWord{"PROCESSING", ShortLocateStatus::Pending},
    StatusWord{"QUOTED", ShortLocateStatus::Quoted},
    StatusWord{"OFFER", ShortLocateStatus::Quoted},
    StatusWord{"AVAILABLE", ShortLocateStatus::Quoted},
    StatusWord{"ACCEPTED", ShortLocateStatus::Accepted},
    StatusWord{"FILLED", ShortLocateStatus::Accepted},
    StatusWord{"CONFIRMED", ShortLocateStatus::Accepted},
    StatusWord{"DECLINED", ShortLocateStatus::Declined},
    StatusWord{"REJECTED_BY_USER", ShortLocateStatus::Declined},
    StatusWord{"EXPIRED", ShortLocateStatus::Expired},
    StatusWord{"TIMEOUT", ShortLocateStatus::Expired},
    StatusWord{"FAILED", ShortLocateStatus::Failed},
    StatusWord{"REJECTED", ShortLocateStatus::Failed},
    StatusWord{"ERROR", ShortLocateStatus::Failed},
};

// Exact, case-sensitive match. A word the table lacks, the empty one included, gives Pending and
// no error: "QUOTED" is Quoted in kRequestStatuses but would be Pending in kLocateStates.
template <std::size_t N>
ShortLocateStatus look_up(const std::array<StatusWord, N>& table, std::string_view word) {
    const auto found =
        std::ranges::find_if(table, [word](const StatusWord& entry) { return entry.word == word; });
    return found == table.end() ? ShortLocateStatus::Pending : found->status;
}

// The name of the first member in ascending byte order, when `value` is a non-empty object.
std::optional<std::string> first_member_name(const nlohmann::ordered_json& value) {
    if (!value.is_object()) return std::nullopt;
    // ordered_json keeps members in the order they were sent, so the smallest name has to be
    // searched for: "TSLA" followed by "AAPL" gives "AAPL". An empty object skips the loop and
    // returns nothing.
    std::optional<std::string> first;
    for (const auto& [name, member] : value.items()) {
        if (!first || name < *first) first = name;
    }
    return first;
}

}  // namespace

std::string account_text(const JsonValue& value) {
    const auto& json = value.get();
    if (json.is_null()) return {};
    // Has to come before the dump, which would put quotes around the string.
    if (json.is_string()) return json.get<std::string>();
    return dump_compact(json);
}

// Must give the same text as the JsonValue overload, or one account would go by two ids. Null,
// strings and integers are answered without building a JsonValue.
std::string account_text(const json::Value& value) {
    switch (value.kind()) {
        case json::Kind::Null:
            return {};
        case json::Kind::String:
            return std::string(value.as_string());
        case json::Kind::Integer:
        case json::Kind::Unsigned:
            return value.compact_text();  // the digits, as the generic tree writes them too
        default:
            return account_text(JsonValue::of(value));
    }
}

AccountInfo to_account_info(const DxTradeAccount& account) {
    return AccountInfo{
        .id = account_text(account.id),
        .account_code = account.account_code,
        .cash_type = account.cash_type,
        .trade_asset_types = account.trade_asset_types,
        .currency = account.currency,
        .paper_money = account.paper_money,
    };
}

// The mark price fills last, as a quote carries no traded price. Taking the wire record by value
// lets the symbol be moved out.
std::optional<PriceQuote> to_price_quote(QuoteWire quote) {
    if (!quote.symbol) return std::nullopt;
    return PriceQuote{
        .symbol = std::move(*quote.symbol),
        .bid = quote.bid,
        .ask = quote.ask,
        .last = quote.mark_price,
        .timestamp = quote.date,
        .volume = std::nullopt,
    };
}

// bid and ask stay empty, so a consumer must not read their absence as a price of zero.
std::optional<PriceQuote> to_price_quote(TradeWire trade) {
    if (!trade.symbol) return std::nullopt;
    return PriceQuote{
        .symbol = std::move(*trade.symbol),
        .bid = std::nullopt,
        .ask = std::nullopt,
        .last = trade.last,
        .timestamp = trade.time,
        .volume = trade.volume,
    };
}

ShortLocateStatus status_from_locate_state(std::string_view state) {
    return look_up(kLocateStates, state);
}

ShortLocateStatus status_from_request_status(std::string_view status) {
    return look_up(kRequestStatuses, status);
}

// Here 0 stands for "not sent". An entry with order_id 42, state "LOCATE_OFFER_RECEIVED",
// offer_quantity 500, offer_price 0.02 and total_price 10 becomes request "42", Quoted, with a
// quote of 500 shares at 0.02 costing 10.
ShortLocateRequest to_short_locate_request(const ShortLocateOrderWire& order,
                                           std::string_view now_text) {
    ShortLocateRequest request{
        .id = std::to_string(order.order_id),
        .symbol = order.symbol,
        .requested_quantity = order.requested_quantity,
        .destination = order.provider,
        .status = status_from_locate_state(order.state),
        .quote = std::nullopt,
        .created_at =
            order.created_time >= 1 ? utc_time_text(order.created_time) : std::string(now_text),
    };
    // Without an offered quantity the request has no quote, whatever the price fields hold.
    if (order.offer_quantity >= 1) {
        request.quote = ShortLocateQuote{
            .available_quantity = order.offer_quantity,
            .rate_per_share = order.offer_price,
            .total_cost = order.total_price,
            .expires_at = order.expires_in > 0 ? utc_time_text(order.expires_in) : std::string(),
        };
    }
    return request;
}

std::optional<ShortLocateRequest> to_short_locate_request(const ShortLocateUpdateBody& body,
                                                          std::string_view now_text) {
    // Folding absent into empty makes an id sent as "" count as missing, so the request id can
    // take its place.
    const std::string id = body.id.value_or("");
    const std::string request_id = body.request_id.value_or("");
    if (id.empty() && request_id.empty()) return std::nullopt;

    // Also the fallback for the available quantity below.
    const std::int64_t requested = body.requested_quantity.value_or(body.quantity.value_or(0));
    ShortLocateRequest request{
        .id = id.empty() ? request_id : id,
        .symbol = body.symbol.value_or(""),
        .requested_quantity = requested,
        .destination = body.destination.value_or(""),
        .status = status_from_request_status(body.status.value_or("")),
        .quote = std::nullopt,
        .created_at = body.created_time ? utc_time_text(*body.created_time) : std::string(now_text),
    };
    // A total cost or an expiry alone does not make a quote; a quantity or a rate has to be there.
    if (body.available_quantity || body.rate || body.rate_per_share) {
        const std::int64_t available = body.available_quantity.value_or(requested);
        // With 200 requested, no available quantity, a rate of 0.05 and no total cost, the quote
        // offers 200 at 0.05 and its cost is computed as 10.
        const double rate = body.rate_per_share.value_or(body.rate.value_or(0.0));
        std::string expires_at;
        // Text from the broker is kept as sent and wins over the numeric time; with neither, the
        // expiry stays empty.
        if (body.expires_at) {
            expires_at = *body.expires_at;
        } else if (body.expiration_time) {
            expires_at = utc_time_text(*body.expiration_time);
        }
        request.quote = ShortLocateQuote{
            .available_quantity = available,
            .rate_per_share = rate,
            .total_cost = body.total_cost.value_or(static_cast<double>(available) * rate),
            .expires_at = std::move(expires_at),
        };
    }
    return request;
}

// The steps test for an empty target first, so values the broker sent stay as they are. An empty
// envelope account is not written, which leaves the account unset.
void fill_order_gaps(Order& order, std::string_view envelope_account) {
    if (!order.account && !envelope_account.empty()) order.account = std::string(envelope_account);
    if (!order.instrument && order.instruments) {
        if (auto first = first_member_name(order.instruments->get())) order.instrument = first;
    }
    // The sign of the quantity gives the side: -100 is "SELL", 100 is "BUY", and 0 counts as
    // "BUY".
    if (!order.side && order.quantity) order.side = *order.quantity >= 0 ? "BUY" : "SELL";
    if (!order.tif) order.tif = order.time_in_force;
    if (!order.issue_time && order.created_time) {
        order.issue_time = utc_time_text(*order.created_time);
    }
    // The last fill time wins over the modification time; the outer test ensures that one of them
    // is set before it is dereferenced.
    if (!order.transaction_time && (order.last_fill_time || order.modified_time)) {
        order.transaction_time =
            utc_time_text(order.last_fill_time ? *order.last_fill_time : *order.modified_time);
    }
}

}  // namespace corvdesk::dxtrade
