/*
 * Turns parsed JSON values into typed wire records by listing a record's keys in order, then tying
 * a key's index to a struct member through a rule (required, defaulted or optional) and a reader
 * for the value. Nested records and lists reuse the same shape, so a ladder book is read through
 * its levels down to the exchange sizes. Record readers open the value first, return at once if
 * that fails, and otherwise end in done, which hands out the filled record or the field error.
 * Quotes and trades go through read_plain_wire, which tries a single walk before falling back to
 * that shape.
 */
#include "core/dxtrade/stream/wire_reading.hpp"

#include <array>
#include <utility>

#include "core/model/record_json.hpp"

namespace corvdesk::dxtrade {

namespace {

using json::all_of;
using json::defaulted_field;
using json::list_of;
using json::map_of;
using json::optional_field;
using json::read_bool;
using json::read_f64;
using json::read_i64;
using json::read_lenient_f64;
using json::read_text;
using json::Record;
using json::required_field;

// Takes the value in whatever JSON kind it has, giving JsonValue::of the signature the field rules
// expect. read_dxtrade_account needs it for the id, which may be a number, a string or null.
std::expected<JsonValue, WireError> any_value(json::Value value) {
    return JsonValue::of(value);
}

// Last step of the readers: the status decides between the record and the error text. The record
// must come by reference: C++ leaves the order of argument evaluation open, so a by-value
// parameter could be copied before the field reads in the other argument have filled it.
template <class T>
std::expected<T, WireError> done(const json::Status& status, T& record) {
    if (!status) return std::unexpected(status.error());
    // record is an lvalue reference, so without the explicit move its strings and vectors would be
    // copied. The caller's local is left moved-from and ends right after.
    return std::move(record);
}

// The numbers given to required_field are positions in the key list given to Record::open: 0 is
// symbol, 1 is modelFilter. Inserting or moving a key means renumbering the reads below, and as
// both members are strings the compiler would not notice a mix-up.
std::expected<LadderSymbolWire, WireError> read_ladder_symbol_wire(WireJson value) {
    auto fields = Record::open(value, "LadderSymbolWire", {"symbol", "modelFilter"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    LadderSymbolWire out;
    return done(all_of({required_field(*fields, 0, out.symbol, read_text),
                        required_field(*fields, 1, out.model_filter, read_text)}),
                out);
}

// A missing size leaves 0, whereas a missing exchangeCode fails the entry.
std::expected<LadderExchangeWire, WireError> read_ladder_exchange_wire(WireJson value) {
    auto fields = Record::open(value, "LadderExchangeWire", {"exchangeCode", "size"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    LadderExchangeWire out;
    return done(all_of({required_field(*fields, 0, out.exchange_code, read_text),
                        defaulted_field(*fields, 1, out.size, read_i64)}),
                out);
}

// The price has to be there, while size falls back to 0 and the market makers to an empty list.
// list_of applies the element reader, so one bad exchange entry fails the level and, through
// read_ladder_book_wire, the whole book.
std::expected<LadderLevelWire, WireError> read_ladder_level_wire(WireJson value) {
    auto fields = Record::open(value, "LadderLevelWire", {"price", "size", "marketMakerTOs"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    LadderLevelWire out;
    return done(all_of({required_field(*fields, 0, out.price, read_f64),
                        defaulted_field(*fields, 1, out.size, read_i64),
                        defaulted_field(*fields, 2, out.market_makers,
                                        list_of(read_ladder_exchange_wire))}),
                out);
}

// Unlike a ladder level, a print must carry its size; one without it is refused and not read as 0.
// An absent time does become 0, and exchangeCode and type stay empty optionals, which keeps "not
// sent" apart from an empty text.
std::expected<TimeAndSaleEntryWire, WireError> read_time_and_sale_entry_wire(WireJson value) {
    auto fields = Record::open(value, "TimeAndSaleEntryWire",
                               {"time", "exchangeCode", "price", "size", "type"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    TimeAndSaleEntryWire out;
    return done(all_of({defaulted_field(*fields, 0, out.time, read_i64),
                        optional_field(*fields, 1, out.exchange_code, read_text),
                        required_field(*fields, 2, out.price, read_f64),
                        required_field(*fields, 3, out.size, read_i64),
                        optional_field(*fields, 4, out.type, read_text)}),
                out);
}

}  // namespace

// The id key is required but its kind is left open; account_text makes text of it later. The other
// fields are optional, so to_account_info can pass their absence on.
std::expected<DxTradeAccount, WireError> read_dxtrade_account(WireJson value) {
    auto fields = Record::open(
        value, "DxTradeAccount",
        {"id", "accountCode", "paperMoney", "cashType", "tradeAssetTypes", "currency"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    DxTradeAccount out;
    return done(all_of({required_field(*fields, 0, out.id, any_value),
                        optional_field(*fields, 1, out.account_code, read_text),
                        optional_field(*fields, 2, out.paper_money, read_bool),
                        optional_field(*fields, 3, out.cash_type, read_text),
                        optional_field(*fields, 4, out.trade_asset_types, list_of(read_text)),
                        optional_field(*fields, 5, out.currency, read_text)}),
                out);
}

// An empty object reads as a body without accounts, not as an error: the current account stays
// empty and the list has no entries.
std::expected<AccountsBody, WireError> read_accounts_body(WireJson value) {
    auto fields = Record::open(value, "AccountsBody", {"currentAccount", "availableAccounts"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    AccountsBody out;
    return done(all_of({optional_field(*fields, 0, out.current_account, read_dxtrade_account),
                        defaulted_field(*fields, 1, out.available_accounts,
                                        list_of(read_dxtrade_account))}),
                out);
}

// Emptiness has two layers: an error means the body could not be read, while a success holding an
// empty optional means it carried no metrics. Callers have to check both before using the record.
std::expected<std::optional<AccountMetrics>, WireError> read_account_metrics_body(WireJson value) {
    auto fields = Record::open(value, "AccountMetricsBody", {"allMetrics"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    std::optional<AccountMetrics> out;
    return done(optional_field(*fields, 0, out, read_account_metrics), out);
}

// The general reader of a plain optional field, by the field's type.
auto plain_reader(const std::optional<std::string>&) {
    // The argument picks the overload by its type and its value is not looked at, so an empty
    // optional serves as well.
    return read_text;
}
// Chosen for members such as bid or last. The fallback in read_plain_wire relies on these
// overloads covering the member types of its records, so a member of a new type needs another one.
auto plain_reader(const std::optional<double>&) {
    return read_f64;
}
auto plain_reader(const std::optional<std::int64_t>&) {
    return read_i64;
}

// A wire record whose fields (`fields`, named by `keys` in the same order) are all plain
// optional values. Quotes and trades arrive by the hundred thousand: an object of well-typed
// members is read in one walk; anything else (positional form, repeats, wrong types) goes the
// general way, which also words the error.
template <class Wire, std::size_t N, class... Field>
std::expected<Wire, WireError> read_plain_wire(WireJson value, std::string_view name,
                                               const std::array<std::string_view, N>& keys,
                                               Field Wire::*... fields) {
    // Checks the count alone. That the keys and the members stand in the same order is up to the
    // caller.
    static_assert(sizeof...(Field) == N);
    return [&]<std::size_t... I>(std::index_sequence<I...>)->std::expected<Wire, WireError> {
        Wire out;
        // The slots refer to the members of out, so the walk writes straight into the record that
        // is returned.
        const std::array<json::TypedField, N> fast{
            {json::TypedField{keys[I], json::FieldSlot::of(out.*fields)}...}};
        if (json::read_fields(value, fast)) return out;
        // A walk that gave up midway may already have written some members. Without this reset, a
        // bid stored before it stopped could survive into the general read.
        out = Wire{};
        auto opened = Record::open(value, name, keys);
        if (!opened) return std::unexpected(std::move(opened.error()));
        // Both packs expand again, now into one optional_field status per member. An absent key
        // leaves its optional empty, so a quote without "ask" is still a good record.
        return done(all_of({optional_field(*opened, I, out.*fields, plain_reader(out.*fields))...}),
                    out);
    }
    (std::index_sequence_for<Field...>{});
}

// The order is both the positional layout handed to Record::open and the order in which
// read_quote_wire lists the members. Swapping "bid" and "ask" here alone would still compile, both
// being doubles, and would cross the two prices.
constexpr std::array<std::string_view, 5> kQuoteKeys{"symbol", "bid", "ask", "markPrice", "date"};
// Pairs with the member list in read_trade_wire: "last" at 1 goes to last, "lastDirection" at 5 to
// last_direction. The last four members share one integer type, so the compiler would not catch a
// swap among them.
constexpr std::array<std::string_view, 6> kTradeKeys{"symbol",   "last", "volume",
                                                     "quantity", "time", "lastDirection"};

// A missing symbol is no error at this level; to_price_quote drops such an entry later.
std::expected<QuoteWire, WireError> read_quote_wire(WireJson value) {
    return read_plain_wire(value, "QuoteWire", kQuoteKeys, &QuoteWire::symbol, &QuoteWire::bid,
                           &QuoteWire::ask, &QuoteWire::mark_price, &QuoteWire::date);
}

// quantity and lastDirection are read although to_price_quote does not pass them on, so a wrong
// type in either still fails the trade.
std::expected<TradeWire, WireError> read_trade_wire(WireJson value) {
    return read_plain_wire(value, "TradeWire", kTradeKeys, &TradeWire::symbol, &TradeWire::last,
                           &TradeWire::volume, &TradeWire::quantity, &TradeWire::time,
                           &TradeWire::last_direction);
}

// The five day prices use the lenient reader, while symbol, openInterest and quantity stay strict,
// so a wrong type in one of those fails the summary.
std::expected<SummaryWire, WireError> read_summary_wire(WireJson value) {
    auto fields = Record::open(value, "SummaryWire",
                               {"symbol", "dayHigh", "dayLow", "dayOpen", "dayClosePrice",
                                "prevDayClose", "openInterest", "quantity"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    SummaryWire out;
    // A lenient float reads null itself, so those fields go through the defaulted rule.
    return done(all_of({optional_field(*fields, 0, out.symbol, read_text),
                        defaulted_field(*fields, 1, out.day_high, read_lenient_f64),
                        defaulted_field(*fields, 2, out.day_low, read_lenient_f64),
                        defaulted_field(*fields, 3, out.day_open, read_lenient_f64),
                        defaulted_field(*fields, 4, out.day_close_price, read_lenient_f64),
                        defaulted_field(*fields, 5, out.prev_day_close, read_lenient_f64),
                        optional_field(*fields, 6, out.open_interest, read_i64),
                        optional_field(*fields, 7, out.quantity, read_i64)}),
                out);
}

// A body without the key gives an empty list, not an error.
std::expected<std::vector<std::string>, WireError> read_short_locate_destinations_body(
    WireJson value) {
    auto fields = Record::open(value, "ShortLocateDestinationsBody", {"destinationCodes"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    std::vector<std::string> out;
    return done(defaulted_field(*fields, 0, out, list_of(read_text)), out);
}

// Absent fields take 0 or an empty string, and the conversion to a ShortLocateRequest treats 0 in
// createdTime, offerQuantity and expiresIn as not given. rejectReason alone keeps its absence
// visible. The indices 0 to 14 must follow the fifteen keys exactly.
std::expected<ShortLocateOrderWire, WireError> read_short_locate_order_wire(WireJson value) {
    auto fields =
        Record::open(value, "ShortLocateOrderWire",
                     {"orderId", "accountId", "accountCode", "createdTime", "state", "symbol",
                      "requestedQuantity", "offerQuantity", "filledQuantity", "offerPrice",
                      "fillPrice", "totalPrice", "provider", "expiresIn", "rejectReason"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    ShortLocateOrderWire out;
    return done(all_of({defaulted_field(*fields, 0, out.order_id, read_i64),
                        defaulted_field(*fields, 1, out.account_id, read_text),
                        defaulted_field(*fields, 2, out.account_code, read_text),
                        defaulted_field(*fields, 3, out.created_time, read_i64),
                        defaulted_field(*fields, 4, out.state, read_text),
                        defaulted_field(*fields, 5, out.symbol, read_text),
                        defaulted_field(*fields, 6, out.requested_quantity, read_i64),
                        defaulted_field(*fields, 7, out.offer_quantity, read_i64),
                        defaulted_field(*fields, 8, out.filled_quantity, read_i64),
                        defaulted_field(*fields, 9, out.offer_price, read_f64),
                        defaulted_field(*fields, 10, out.fill_price, read_f64),
                        defaulted_field(*fields, 11, out.total_price, read_f64),
                        defaulted_field(*fields, 12, out.provider, read_text),
                        defaulted_field(*fields, 13, out.expires_in, read_i64),
                        optional_field(*fields, 14, out.reject_reason, read_text)}),
                out);
}

// The fields are optional because the conversion chooses between overlapping pairs: id before
// requestId, requestedQuantity before quantity, ratePerShare before rate, expiresAt before
// expirationTime. A default of 0 or "" would hide which of the two was sent and break those
// choices.
std::expected<ShortLocateUpdateBody, WireError> read_short_locate_update_body(WireJson value) {
    auto fields =
        Record::open(value, "ShortLocateUpdateBody",
                     {"id", "requestId", "symbol", "requestedQuantity", "quantity", "destination",
                      "status", "availableQuantity", "rate", "ratePerShare", "totalCost",
                      "expiresAt", "expirationTime", "createdTime", "message"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    ShortLocateUpdateBody out;
    return done(all_of({optional_field(*fields, 0, out.id, read_text),
                        optional_field(*fields, 1, out.request_id, read_text),
                        optional_field(*fields, 2, out.symbol, read_text),
                        optional_field(*fields, 3, out.requested_quantity, read_i64),
                        optional_field(*fields, 4, out.quantity, read_i64),
                        optional_field(*fields, 5, out.destination, read_text),
                        optional_field(*fields, 6, out.status, read_text),
                        optional_field(*fields, 7, out.available_quantity, read_i64),
                        optional_field(*fields, 8, out.rate, read_f64),
                        optional_field(*fields, 9, out.rate_per_share, read_f64),
                        optional_field(*fields, 10, out.total_cost, read_f64),
                        optional_field(*fields, 11, out.expires_at, read_text),
                        optional_field(*fields, 12, out.expiration_time, read_i64),
                        optional_field(*fields, 13, out.created_time, read_i64),
                        optional_field(*fields, 14, out.message, read_text)}),
                out);
}

// The key is required, so a body without it is an error and cannot pass for an empty set of
// settings, which is what "settings": {} gives. Values must be strings; a bare true or 5 fails the
// body.
std::expected<SettingsMap, WireError> read_user_settings_body(WireJson value) {
    auto fields = Record::open(value, "UserSettingsBody", {"settings"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    SettingsMap out;
    return done(required_field(*fields, 0, out, map_of(read_text)), out);
}

// The nested map_of follows the two levels of RouteTable: {"defaultRoutes": {"A1": {"STOCK":
// "R1"}}} gives routes["A1"]["STOCK"] == "R1". One inner value that is not a string fails the
// whole table.
std::expected<RouteTable, WireError> read_default_routes_body(WireJson value) {
    auto fields = Record::open(value, "DefaultRoutesBody", {"defaultRoutes"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    RouteTable out;
    return done(required_field(*fields, 0, out, map_of(map_of(read_text))), out);
}

// The symbol record is required, so a book that reads well names its symbol and model filter. An
// absent side reads as an empty one.
std::expected<LadderBookWire, WireError> read_ladder_book_wire(WireJson value) {
    auto fields = Record::open(value, "LadderBookWire", {"orderBookSymbol", "bids", "asks"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    LadderBookWire out;
    return done(all_of({required_field(*fields, 0, out.order_book_symbol, read_ladder_symbol_wire),
                        defaulted_field(*fields, 1, out.bids, list_of(read_ladder_level_wire)),
                        defaulted_field(*fields, 2, out.asks, list_of(read_ladder_level_wire))}),
                out);
}

// One bad print fails the symbol's whole list, while an absent list gives a symbol with no prints.
std::expected<TimeAndSaleSymbolWire, WireError> read_time_and_sale_symbol_wire(WireJson value) {
    auto fields = Record::open(value, "TimeAndSaleSymbolWire", {"symbol", "list"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    TimeAndSaleSymbolWire out;
    return done(
        all_of({required_field(*fields, 0, out.symbol, read_text),
                defaulted_field(*fields, 1, out.list, list_of(read_time_and_sale_entry_wire))}),
        out);
}

}  // namespace corvdesk::dxtrade
