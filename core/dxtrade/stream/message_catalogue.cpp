#include "core/dxtrade/stream/message_catalogue.hpp"

#include <array>
#include <functional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/diag/diag_log.hpp"
#include "core/dxtrade/stream/wire_reading.hpp"
#include "core/model/record_json.hpp"
#include "core/util/time_text.hpp"

namespace corvdesk::dxtrade {

namespace {

using Json = json::Value;
using Decoded = std::optional<StreamEvent>;  // empty: the body did not read

// What the decoders see of an envelope.
struct Message {
    Json body;
    Json account_id;  // null when absent

    // Built only by the decoders that keep it: a quote or trade does not.
    std::string account() const { return account_text(account_id); }
};

template <class T>
Decoded decoded(T event) {
    return StreamEvent{std::move(event)};
}

Decoded accounts(const Message& m) {
    auto body = read_accounts_body(m.body);
    if (!body) return std::nullopt;
    return decoded(stream_event::Accounts{std::move(*body)});
}

Decoded account_switched(const Message& m) {
    std::string account_id;
    if (const auto found = m.body.find("accountId"); found && found->is_string()) {
        account_id = std::string(found->as_string());
    }
    return decoded(stream_event::AccountSwitched{std::move(account_id)});
}

Decoded account_metrics(const Message& m) {
    auto metrics = read_account_metrics_body(m.body);
    // A body without metrics carries nothing to apply; metrics with every field empty would
    // wipe what the account state already knows.
    if (!metrics || !*metrics) return std::nullopt;
    return decoded(stream_event::AccountMetrics{m.account(), std::move(**metrics)});
}

Decoded orders(const Message& m) {
    auto orders = read_order_list(m.body);
    if (!orders) return std::nullopt;
    std::string account = m.account();
    for (auto& order : *orders) fill_order_gaps(order, account);
    return decoded(stream_event::Orders{std::move(account), std::move(*orders)});
}

Decoded positions(const Message& m) {
    auto positions = read_position_list(m.body);
    if (!positions) return std::nullopt;
    return decoded(stream_event::Positions{m.account(), std::move(*positions)});
}

// Every entry read as its wire record (all of them must read) and kept as a quote when it
// names a symbol; no list of wire records in between.
template <class Wire>
std::optional<std::vector<PriceQuote>> quotes_of(Json body,
                                                 std::expected<Wire, WireError> (*read)(Json)) {
    if (!body.is_array()) return std::nullopt;
    std::vector<PriceQuote> quotes;
    quotes.reserve(body.size());
    for (const Json entry : body.elements()) {
        auto wire = read(entry);
        if (!wire) return std::nullopt;
        if (auto quote = to_price_quote(std::move(*wire))) quotes.push_back(std::move(*quote));
    }
    return quotes;
}

Decoded quotes(const Message& m) {
    auto quotes = quotes_of(m.body, read_quote_wire);
    if (!quotes) return std::nullopt;
    return decoded(stream_event::Quotes{std::move(*quotes)});
}

Decoded trades(const Message& m) {
    auto quotes = quotes_of(m.body, read_trade_wire);
    if (!quotes) return std::nullopt;
    return decoded(stream_event::Trades{std::move(*quotes)});
}

Decoded summaries(const Message& m) {
    // Read to validate, then dropped: nothing downstream uses session summaries.
    if (!read_list_body(m.body, read_summary_wire)) return std::nullopt;
    return decoded(stream_event::Summaries{});
}

Decoded short_locate_destinations(const Message& m) {
    auto codes = read_short_locate_destinations_body(m.body);
    if (!codes) return std::nullopt;
    return decoded(stream_event::ShortLocateDestinations{std::move(*codes)});
}

Decoded short_locate_orders(const Message& m) {
    auto entries = read_list_body(m.body, read_short_locate_order_wire);
    if (!entries) return std::nullopt;
    const std::string now = utc_now_text();
    std::vector<ShortLocateRequest> requests;
    requests.reserve(entries->size());
    for (const auto& entry : *entries) requests.push_back(to_short_locate_request(entry, now));
    return decoded(stream_event::ShortLocateOrders{std::move(requests)});
}

Decoded short_locate_update(const Message& m) {
    auto body = read_short_locate_update_body(m.body);
    if (!body) return std::nullopt;
    auto request = to_short_locate_request(*body, utc_now_text());
    if (!request) return std::nullopt;
    return decoded(stream_event::ShortLocateUpdate{std::move(*request)});
}

Decoded instruments(const Message& m) {
    auto instruments = read_instrument_list(m.body);
    if (!instruments) return std::nullopt;
    return decoded(stream_event::Instruments{std::move(*instruments)});
}

Decoded default_routes(const Message& m) {
    auto routes = read_default_routes_body(m.body);
    if (!routes) return std::nullopt;
    return decoded(stream_event::DefaultRoutes{std::move(*routes)});
}

Decoded user_settings(const Message& m) {
    auto settings = read_user_settings_body(m.body);
    if (!settings) return std::nullopt;
    return decoded(stream_event::UserSettings{std::move(*settings)});
}

Decoded ladder(const Message& m) {
    auto books = read_list_body(m.body, read_ladder_book_wire);
    if (!books) return std::nullopt;
    return decoded(stream_event::Ladder{std::move(*books)});
}

Decoded time_and_sale(const Message& m) {
    auto symbols = read_list_body(m.body, read_time_and_sale_symbol_wire);
    if (!symbols) return std::nullopt;
    return decoded(stream_event::TimeAndSale{std::move(*symbols)});
}

std::string string_member(Json object, std::string_view key) {
    const auto found = object.find(key);
    if (!found || !found->is_string()) return {};
    return std::string(found->as_string());
}

bool has_string_member(Json object, std::string_view key) {
    const auto found = object.find(key);
    return found && found->is_string();
}

// Trade-log entries of rejected orders; everything else in a MESSAGE body is chatter.
Decoded order_rejections(const Message& m) {
    if (!m.body.is_array()) return std::nullopt;
    std::vector<OrderRejection> rejections;
    for (const Json element : m.body.elements()) {
        if (string_member(element, "messageCategory") != "TRADE_LOG") continue;
        const auto parameters = element.find("parametersTO");
        if (!parameters) continue;
        if (string_member(*parameters, "orderStatus") != "REJECTED") continue;
        OrderRejection rejection{
            .order_code = has_string_member(*parameters, "orderKey")
                              ? string_member(*parameters, "orderKey")
                              : string_member(*parameters, "orderCode"),
            .symbol = string_member(*parameters, "symbol"),
            .reason = string_member(*parameters, "rejectReason"),
        };
        if (rejection.reason.empty()) continue;
        direct_line(fmt::format("[ws] ORDER REJECTED: symbol={} reason={}", rejection.symbol,
                                rejection.reason));
        rejections.push_back(std::move(rejection));
    }
    if (rejections.empty()) return std::nullopt;
    return decoded(stream_event::OrderRejectReasons{std::move(rejections)});
}

struct CatalogueEntry {
    std::string_view type;
    Decoded (*decode)(const Message&);
};

constexpr std::array kCatalogue{
    CatalogueEntry{"ACCOUNTS", accounts},
    CatalogueEntry{"ACCOUNT_SWITCHED", account_switched},
    CatalogueEntry{"ACCOUNT_METRICS", account_metrics},
    CatalogueEntry{"ORDERS", orders},
    CatalogueEntry{"POSITIONS", positions},
    CatalogueEntry{"QUOTE", quotes},
    CatalogueEntry{"TRADE", trades},
    CatalogueEntry{"SUMMARY", summaries},
    CatalogueEntry{"SHORT_LOCATE_DESTINATIONS", short_locate_destinations},
    CatalogueEntry{"SHORT_LOCATE_ORDER", short_locate_orders},
    CatalogueEntry{"SHORT_LOCATE_UPDATE", short_locate_update},
    CatalogueEntry{"SHORT_LOCATE_QUOTE", short_locate_update},
    CatalogueEntry{"SHORT_LOCATE_STATUS", short_locate_update},
    CatalogueEntry{"SHORT_LOCATE_REQUEST", short_locate_update},
    CatalogueEntry{"INSTRUMENTS", instruments},
    CatalogueEntry{"RAVO_DEFAULT_BROKERAGE_ROUTING", default_routes},
    CatalogueEntry{"USER_SETTINGS", user_settings},
    CatalogueEntry{"LADDER", ladder},
    CatalogueEntry{"TIME_AND_SALE", time_and_sale},
    CatalogueEntry{"MESSAGE", order_rejections},
};

}  // namespace

StreamEvent decode_message(const WsEnvelope& envelope) {
    const Message message{envelope.body, envelope.account_id};
    for (const auto& entry : kCatalogue) {
        if (entry.type != envelope.type) continue;
        if (auto event = entry.decode(message)) return std::move(*event);
        break;
    }
    return stream_event::Unknown{envelope.type, JsonValue::of(envelope.body)};
}

}  // namespace corvdesk::dxtrade
