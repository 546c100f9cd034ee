/*
 * Turns one stream envelope into exactly one event. The type name is looked up in a constant table
 * that pairs it with a decoder; the decoder reads the body through the wire readers and builds its
 * event directly in the caller's variable. A decoder that answers false, like a type missing from
 * the table, leads to an Unknown event carrying the type and body. Decoders share no state, and a
 * new message type needs a decoder and a table entry.
 */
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

// What the decoders see of an envelope.
struct Message {
    Json body;
    Json account_id;  // null when absent

    // Built only by the decoders that keep it: a quote or trade does not.
    std::string account() const { return account_text(account_id); }
};

// Each decoder builds its event where the caller keeps it, and answers whether the body read
// (when it did not, the caller replaces whatever was left there).
template <class T>
bool decoded(StreamEvent& out, T event) {
    // The event arrives complete as a parameter, so whatever `out` held is destroyed only once its
    // replacement exists.
    out.emplace<T>(std::move(event));
    return true;
}

bool accounts(const Message& m, StreamEvent& out) {
    auto body = read_accounts_body(m.body);
    if (!body) return false;
    return decoded(out, stream_event::Accounts{std::move(*body)});
}

// This decoder cannot fail: a missing or non-string accountId still reports the switch, with an
// empty id.
bool account_switched(const Message& m, StreamEvent& out) {
    std::string account_id;
    if (const auto found = m.body.find("accountId"); found && found->is_string()) {
        account_id = std::string(found->as_string());
    }
    return decoded(out, stream_event::AccountSwitched{std::move(account_id)});
}

bool account_metrics(const Message& m, StreamEvent& out) {
    auto metrics = read_account_metrics_body(m.body);
    // A body without metrics carries nothing to apply; metrics with every field empty would
    // wipe what the account state already knows.
    if (!metrics || !*metrics) return false;
    // Two layers are unwrapped here: the result of the read, then the optional metrics inside it.
    return decoded(out, stream_event::AccountMetrics{m.account(), std::move(**metrics)});
}

bool orders(const Message& m, StreamEvent& out) {
    auto orders = read_order_list(m.body);
    if (!orders) return false;
    std::string account = m.account();
    // The gaps are filled from the envelope's account before that text is moved into the event, so
    // this loop has to come first.
    for (auto& order : *orders) fill_order_gaps(order, account);
    return decoded(out, stream_event::Orders{std::move(account), std::move(*orders)});
}

bool positions(const Message& m, StreamEvent& out) {
    auto positions = read_position_list(m.body);
    if (!positions) return false;
    return decoded(out, stream_event::Positions{m.account(), std::move(*positions)});
}

// Every entry read as its wire record (all of them must read) and kept as a quote when it
// names a symbol, straight into the event's list. On failure the list is left partly filled;
// the caller then replaces the whole event.
template <class Wire>
bool quotes_into(Json body, std::expected<Wire, WireError> (*read)(Json),
                 stream_event::PriceQuotes& quotes) {
    // A body that is not a list is refused before anything is reserved; an empty list is valid and
    // gives an event without quotes.
    if (!body.is_array()) return false;
    quotes.reserve(body.size());
    for (const Json entry : body.elements()) {
        auto wire = read(entry);
        if (!wire) return false;
        // An entry that reads but yields no quote is merely left out, whereas an unreadable one
        // fails the whole message. Of three entries, one without a symbol leaves two quotes; one
        // that does not read leaves none.
        if (auto quote = to_price_quote(std::move(*wire))) quotes.push_back(std::move(*quote));
    }
    return true;
}

// The empty event is placed in `out` first and filled there, which saves moving the list
// afterwards. The previous content of `out` is therefore gone even when the read fails.
bool quotes(const Message& m, StreamEvent& out) {
    return quotes_into(m.body, read_quote_wire, out.emplace<stream_event::Quotes>().quotes);
}

bool trades(const Message& m, StreamEvent& out) {
    return quotes_into(m.body, read_trade_wire, out.emplace<stream_event::Trades>().quotes);
}

bool summaries(const Message& m, StreamEvent& out) {
    // Read to validate, then dropped: nothing downstream uses session summaries.
    if (!read_list_body(m.body, read_summary_wire)) return false;
    // An empty event still marks the message as understood; answering false would turn it into
    // Unknown.
    return decoded(out, stream_event::Summaries{});
}

bool short_locate_destinations(const Message& m, StreamEvent& out) {
    auto codes = read_short_locate_destinations_body(m.body);
    if (!codes) return false;
    return decoded(out, stream_event::ShortLocateDestinations{std::move(*codes)});
}

bool short_locate_orders(const Message& m, StreamEvent& out) {
    auto entries = read_list_body(m.body, read_short_locate_order_wire);
    if (!entries) return false;
    // Taken once, so that all requests from one message carry the same time.
    const std::string now = utc_now_text();
    std::vector<ShortLocateRequest> requests;
    requests.reserve(entries->size());
    for (const auto& entry : *entries) requests.push_back(to_short_locate_request(entry, now));
    return decoded(out, stream_event::ShortLocateOrders{std::move(requests)});
}

bool short_locate_update(const Message& m, StreamEvent& out) {
    auto body = read_short_locate_update_body(m.body);
    if (!body) return false;
    // A body that reads may still give no request, and then the message counts as not decoded.
    auto request = to_short_locate_request(*body, utc_now_text());
    if (!request) return false;
    return decoded(out, stream_event::ShortLocateUpdate{std::move(*request)});
}

bool instruments(const Message& m, StreamEvent& out) {
    auto instruments = read_instrument_list(m.body);
    if (!instruments) return false;
    return decoded(out, stream_event::Instruments{std::move(*instruments)});
}

bool default_routes(const Message& m, StreamEvent& out) {
    auto routes = read_default_routes_body(m.body);
    if (!routes) return false;
    return decoded(out, stream_event::DefaultRoutes{std::move(*routes)});
}

bool user_settings(const Message& m, StreamEvent& out) {
    auto settings = read_user_settings_body(m.body);
    if (!settings) return false;
    return decoded(out, stream_event::UserSettings{std::move(*settings)});
}

bool ladder(const Message& m, StreamEvent& out) {
    auto books = read_list_body(m.body, read_ladder_book_wire);
    if (!books) return false;
    return decoded(out, stream_event::Ladder{std::move(*books)});
}

bool time_and_sale(const Message& m, StreamEvent& out) {
    auto symbols = read_list_body(m.body, read_time_and_sale_symbol_wire);
    if (!symbols) return false;
    return decoded(out, stream_event::TimeAndSale{std::move(*symbols)});
}

// Missing, not a string and an empty string all come back as empty text, so callers that must tell
// them apart ask has_string_member first.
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
bool order_rejections(const Message& m, StreamEvent& out) {
    // Entries that do not match are skipped one at a time, so unrelated chatter in the same body
    // does not hide a rejection next to it.
    if (!m.body.is_array()) return false;
    std::vector<OrderRejection> rejections;
    for (const Json element : m.body.elements()) {
        if (string_member(element, "messageCategory") != "TRADE_LOG") continue;
        const auto parameters = element.find("parametersTO");
        if (!parameters) continue;
        if (string_member(*parameters, "orderStatus") != "REJECTED") continue;
        // orderKey wins whenever it is a string, even an empty one; orderCode is used only when
        // orderKey is absent or of another type.
        OrderRejection rejection{
            .order_code = has_string_member(*parameters, "orderKey")
                              ? string_member(*parameters, "orderKey")
                              : string_member(*parameters, "orderCode"),
            .symbol = string_member(*parameters, "symbol"),
            .reason = string_member(*parameters, "rejectReason"),
        };
        // An entry without a reason has nothing to tell, so it is dropped before the warning line
        // is written.
        if (rejection.reason.empty()) continue;
        always_line(fmt::format("[ws] ORDER REJECTED: symbol={} reason={}", rejection.symbol,
                                rejection.reason));
        rejections.push_back(std::move(rejection));
    }
    // With no rejection found the message falls through to Unknown, which keeps its body, instead
    // of producing an empty rejection event.
    if (rejections.empty()) return false;
    return decoded(out, stream_event::OrderRejectReasons{std::move(rejections)});
}

// Plain function pointers and views of string literals let the table be built at compile time.
struct CatalogueEntry {
    std::string_view type;
    bool (*decode)(const Message&, StreamEvent&);
};

// Names are matched exactly, including case, and the search stops at the first match, so a type
// listed twice would never reach its second entry. Several names may share a decoder, as the short
// locate update, quote, status and request types do.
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

// The message holds views only, so the parsed document behind the envelope must stay alive
// throughout the call.
void decode_message_into(const WsEnvelope& envelope, StreamEvent& out) {
    const Message message{envelope.body, envelope.account_id};
    for (const auto& entry : kCatalogue) {
        if (entry.type != envelope.type) continue;
        // Leaving the loop after a failed decode leads to the same fallback as an unlisted type.
        if (entry.decode(message, out)) return;
        break;
    }
    // This replaces anything a failed decoder left behind, such as a partly filled quote list. The
    // type is copied into a string of its own because the envelope only views it.
    out.emplace<stream_event::Unknown>(
        stream_event::Unknown{std::string(envelope.type), JsonValue::of(envelope.body)});
}

StreamEvent decode_message(const WsEnvelope& envelope) {
    StreamEvent event;
    decode_message_into(envelope, event);
    return event;
}

}  // namespace corvdesk::dxtrade
