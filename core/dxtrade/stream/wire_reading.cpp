#include "core/dxtrade/stream/wire_reading.hpp"

#include <utility>

#include "core/model/record_json.hpp"
#include "core/util/json_parse.hpp"

namespace corvdesk::dxtrade {

namespace {

using wire::all_of;
using wire::as_bool;
using wire::as_float;
using wire::as_int64;
using wire::as_lenient_float;
using wire::as_text;
using wire::defaulted_field;
using wire::Fields;
using wire::Json;
using wire::optional_field;
using wire::required_field;

// Adapts a whole-record reader to the (value, key) shape of the field readers.
template <auto Read>
auto record() {
    return [](const Json& value, std::string_view) { return Read(value); };
}

template <auto Read>
auto list_of() {
    return [](const Json& value, std::string_view key) {
        return wire::as_list(value, key, [](const Json& element) { return Read(element); });
    };
}

auto list_of_text() {
    return [](const Json& value, std::string_view key) {
        return wire::as_list(value, key,
                             [key](const Json& element) { return as_text(element, key); });
    };
}

std::expected<JsonValue, WireError> any_value(const Json& value, std::string_view) {
    return JsonValue(without_bookkeeping(value));
}

// An object whose member values all read with `read`; a repeated name is an error.
template <class Read>
auto map_of(Read read) {
    return
        [read](const Json& value, std::string_view key)
            -> std::expected<
                std::map<std::string, typename std::invoke_result_t<Read, const Json&,
                                                                    std::string_view>::value_type>,
                WireError> {
            if (!value.is_object()) {
                return std::unexpected("invalid type: " + describe_json_value(value) +
                                       ", expected a map at `" + std::string(key) + "`");
            }
            if (auto repeated = repeated_key(value)) {
                return std::unexpected("duplicate key `" + *repeated + "` in `" + std::string(key) +
                                       "`");
            }
            std::map<std::string,
                     typename std::invoke_result_t<Read, const Json&, std::string_view>::value_type>
                out;
            for (const auto& [name, member] : value.items()) {
                auto read_member = read(member, name);
                if (!read_member) return std::unexpected(std::move(read_member.error()));
                out.emplace(name, std::move(*read_member));
            }
            return out;
        };
}

template <class T>
std::expected<T, WireError> done(const wire::Status& status, T& record) {
    if (!status) return std::unexpected(status.error());
    return std::move(record);
}

std::expected<LadderSymbolWire, WireError> read_ladder_symbol_wire(const Json& value) {
    auto fields = Fields::open(value, "LadderSymbolWire", {"symbol", "modelFilter"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    LadderSymbolWire out;
    return done(all_of({required_field(*fields, 0, out.symbol, as_text),
                        required_field(*fields, 1, out.model_filter, as_text)}),
                out);
}

std::expected<LadderExchangeWire, WireError> read_ladder_exchange_wire(const Json& value) {
    auto fields = Fields::open(value, "LadderExchangeWire", {"exchangeCode", "size"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    LadderExchangeWire out;
    return done(all_of({required_field(*fields, 0, out.exchange_code, as_text),
                        defaulted_field(*fields, 1, out.size, as_int64)}),
                out);
}

std::expected<LadderLevelWire, WireError> read_ladder_level_wire(const Json& value) {
    auto fields = Fields::open(value, "LadderLevelWire", {"price", "size", "marketMakerTOs"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    LadderLevelWire out;
    return done(all_of({required_field(*fields, 0, out.price, as_float),
                        defaulted_field(*fields, 1, out.size, as_int64),
                        defaulted_field(*fields, 2, out.market_makers,
                                        list_of<read_ladder_exchange_wire>())}),
                out);
}

std::expected<TimeAndSaleEntryWire, WireError> read_time_and_sale_entry_wire(const Json& value) {
    auto fields = Fields::open(value, "TimeAndSaleEntryWire",
                               {"time", "exchangeCode", "price", "size", "type"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    TimeAndSaleEntryWire out;
    return done(all_of({defaulted_field(*fields, 0, out.time, as_int64),
                        optional_field(*fields, 1, out.exchange_code, as_text),
                        required_field(*fields, 2, out.price, as_float),
                        required_field(*fields, 3, out.size, as_int64),
                        optional_field(*fields, 4, out.type, as_text)}),
                out);
}

}  // namespace

std::expected<DxTradeAccount, WireError> read_dxtrade_account(const WireJson& value) {
    auto fields = Fields::open(
        value, "DxTradeAccount",
        {"id", "accountCode", "paperMoney", "cashType", "tradeAssetTypes", "currency"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    DxTradeAccount out;
    return done(all_of({required_field(*fields, 0, out.id, any_value),
                        optional_field(*fields, 1, out.account_code, as_text),
                        optional_field(*fields, 2, out.paper_money, as_bool),
                        optional_field(*fields, 3, out.cash_type, as_text),
                        optional_field(*fields, 4, out.trade_asset_types, list_of_text()),
                        optional_field(*fields, 5, out.currency, as_text)}),
                out);
}

std::expected<AccountsBody, WireError> read_accounts_body(const WireJson& value) {
    auto fields = Fields::open(value, "AccountsBody", {"currentAccount", "availableAccounts"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    AccountsBody out;
    return done(
        all_of(
            {optional_field(*fields, 0, out.current_account, record<read_dxtrade_account>()),
             defaulted_field(*fields, 1, out.available_accounts, list_of<read_dxtrade_account>())}),
        out);
}

std::expected<std::optional<AccountMetrics>, WireError> read_account_metrics_body(
    const WireJson& value) {
    auto fields = Fields::open(value, "AccountMetricsBody", {"allMetrics"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    std::optional<AccountMetrics> out;
    return done(optional_field(*fields, 0, out, record<read_account_metrics>()), out);
}

std::expected<QuoteWire, WireError> read_quote_wire(const WireJson& value) {
    auto fields = Fields::open(value, "QuoteWire", {"symbol", "bid", "ask", "markPrice", "date"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    QuoteWire out;
    return done(all_of({optional_field(*fields, 0, out.symbol, as_text),
                        optional_field(*fields, 1, out.bid, as_float),
                        optional_field(*fields, 2, out.ask, as_float),
                        optional_field(*fields, 3, out.mark_price, as_float),
                        optional_field(*fields, 4, out.date, as_int64)}),
                out);
}

std::expected<TradeWire, WireError> read_trade_wire(const WireJson& value) {
    auto fields = Fields::open(value, "TradeWire",
                               {"symbol", "last", "volume", "quantity", "time", "lastDirection"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    TradeWire out;
    return done(all_of({optional_field(*fields, 0, out.symbol, as_text),
                        optional_field(*fields, 1, out.last, as_float),
                        optional_field(*fields, 2, out.volume, as_int64),
                        optional_field(*fields, 3, out.quantity, as_int64),
                        optional_field(*fields, 4, out.time, as_int64),
                        optional_field(*fields, 5, out.last_direction, as_int64)}),
                out);
}

std::expected<SummaryWire, WireError> read_summary_wire(const WireJson& value) {
    auto fields = Fields::open(value, "SummaryWire",
                               {"symbol", "dayHigh", "dayLow", "dayOpen", "dayClosePrice",
                                "prevDayClose", "openInterest", "quantity"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    SummaryWire out;
    // A lenient float reads null itself, so those fields go through the defaulted rule.
    return done(all_of({optional_field(*fields, 0, out.symbol, as_text),
                        defaulted_field(*fields, 1, out.day_high, as_lenient_float),
                        defaulted_field(*fields, 2, out.day_low, as_lenient_float),
                        defaulted_field(*fields, 3, out.day_open, as_lenient_float),
                        defaulted_field(*fields, 4, out.day_close_price, as_lenient_float),
                        defaulted_field(*fields, 5, out.prev_day_close, as_lenient_float),
                        optional_field(*fields, 6, out.open_interest, as_int64),
                        optional_field(*fields, 7, out.quantity, as_int64)}),
                out);
}

std::expected<std::vector<std::string>, WireError> read_short_locate_destinations_body(
    const WireJson& value) {
    auto fields = Fields::open(value, "ShortLocateDestinationsBody", {"destinationCodes"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    std::vector<std::string> out;
    return done(defaulted_field(*fields, 0, out, list_of_text()), out);
}

std::expected<ShortLocateOrderWire, WireError> read_short_locate_order_wire(const WireJson& value) {
    auto fields =
        Fields::open(value, "ShortLocateOrderWire",
                     {"orderId", "accountId", "accountCode", "createdTime", "state", "symbol",
                      "requestedQuantity", "offerQuantity", "filledQuantity", "offerPrice",
                      "fillPrice", "totalPrice", "provider", "expiresIn", "rejectReason"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    ShortLocateOrderWire out;
    return done(all_of({defaulted_field(*fields, 0, out.order_id, as_int64),
                        defaulted_field(*fields, 1, out.account_id, as_text),
                        defaulted_field(*fields, 2, out.account_code, as_text),
                        defaulted_field(*fields, 3, out.created_time, as_int64),
                        defaulted_field(*fields, 4, out.state, as_text),
                        defaulted_field(*fields, 5, out.symbol, as_text),
                        defaulted_field(*fields, 6, out.requested_quantity, as_int64),
                        defaulted_field(*fields, 7, out.offer_quantity, as_int64),
                        defaulted_field(*fields, 8, out.filled_quantity, as_int64),
                        defaulted_field(*fields, 9, out.offer_price, as_float),
                        defaulted_field(*fields, 10, out.fill_price, as_float),
                        defaulted_field(*fields, 11, out.total_price, as_float),
                        defaulted_field(*fields, 12, out.provider, as_text),
                        defaulted_field(*fields, 13, out.expires_in, as_int64),
                        optional_field(*fields, 14, out.reject_reason, as_text)}),
                out);
}

std::expected<ShortLocateUpdateBody, WireError> read_short_locate_update_body(
    const WireJson& value) {
    auto fields =
        Fields::open(value, "ShortLocateUpdateBody",
                     {"id", "requestId", "symbol", "requestedQuantity", "quantity", "destination",
                      "status", "availableQuantity", "rate", "ratePerShare", "totalCost",
                      "expiresAt", "expirationTime", "createdTime", "message"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    ShortLocateUpdateBody out;
    return done(all_of({optional_field(*fields, 0, out.id, as_text),
                        optional_field(*fields, 1, out.request_id, as_text),
                        optional_field(*fields, 2, out.symbol, as_text),
                        optional_field(*fields, 3, out.requested_quantity, as_int64),
                        optional_field(*fields, 4, out.quantity, as_int64),
                        optional_field(*fields, 5, out.destination, as_text),
                        optional_field(*fields, 6, out.status, as_text),
                        optional_field(*fields, 7, out.available_quantity, as_int64),
                        optional_field(*fields, 8, out.rate, as_float),
                        optional_field(*fields, 9, out.rate_per_share, as_float),
                        optional_field(*fields, 10, out.total_cost, as_float),
                        optional_field(*fields, 11, out.expires_at, as_text),
                        optional_field(*fields, 12, out.expiration_time, as_int64),
                        optional_field(*fields, 13, out.created_time, as_int64),
                        optional_field(*fields, 14, out.message, as_text)}),
                out);
}

std::expected<SettingsMap, WireError> read_user_settings_body(const WireJson& value) {
    auto fields = Fields::open(value, "UserSettingsBody", {"settings"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    SettingsMap out;
    return done(required_field(*fields, 0, out, map_of(as_text)), out);
}

std::expected<RouteTable, WireError> read_default_routes_body(const WireJson& value) {
    auto fields = Fields::open(value, "DefaultRoutesBody", {"defaultRoutes"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    RouteTable out;
    return done(required_field(*fields, 0, out, map_of(map_of(as_text))), out);
}

std::expected<LadderBookWire, WireError> read_ladder_book_wire(const WireJson& value) {
    auto fields = Fields::open(value, "LadderBookWire", {"orderBookSymbol", "bids", "asks"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    LadderBookWire out;
    return done(all_of({required_field(*fields, 0, out.order_book_symbol,
                                       record<read_ladder_symbol_wire>()),
                        defaulted_field(*fields, 1, out.bids, list_of<read_ladder_level_wire>()),
                        defaulted_field(*fields, 2, out.asks, list_of<read_ladder_level_wire>())}),
                out);
}

std::expected<TimeAndSaleSymbolWire, WireError> read_time_and_sale_symbol_wire(
    const WireJson& value) {
    auto fields = Fields::open(value, "TimeAndSaleSymbolWire", {"symbol", "list"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    TimeAndSaleSymbolWire out;
    return done(
        all_of({required_field(*fields, 0, out.symbol, as_text),
                defaulted_field(*fields, 1, out.list, list_of<read_time_and_sale_entry_wire>())}),
        out);
}

}  // namespace corvdesk::dxtrade
