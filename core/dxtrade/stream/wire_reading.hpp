// Reading the stream's message bodies into their wire records. Every reader is strict: a wrong
// type, a missing required key, a repeated key or a short positional array fails the record
// (the rules of core/json/json_record.hpp).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/dxtrade/stream/wire_records.hpp"
#include "core/events/broker_event.hpp"
#include "core/json/json_record.hpp"
#include "core/model/records.hpp"

namespace corvdesk::dxtrade {

using WireError = std::string;
using WireJson = json::Value;

std::expected<DxTradeAccount, WireError> read_dxtrade_account(WireJson value);
std::expected<AccountsBody, WireError> read_accounts_body(WireJson value);
// The "allMetrics" record; empty when absent or null.
std::expected<std::optional<AccountMetrics>, WireError> read_account_metrics_body(WireJson value);
std::expected<QuoteWire, WireError> read_quote_wire(WireJson value);
std::expected<TradeWire, WireError> read_trade_wire(WireJson value);
std::expected<SummaryWire, WireError> read_summary_wire(WireJson value);
// The "destinationCodes" list.
std::expected<std::vector<std::string>, WireError> read_short_locate_destinations_body(
    WireJson value);
std::expected<ShortLocateOrderWire, WireError> read_short_locate_order_wire(WireJson value);
std::expected<ShortLocateUpdateBody, WireError> read_short_locate_update_body(WireJson value);
// The "settings" map.
std::expected<SettingsMap, WireError> read_user_settings_body(WireJson value);
// The "defaultRoutes" map.
std::expected<RouteTable, WireError> read_default_routes_body(WireJson value);
std::expected<LadderBookWire, WireError> read_ladder_book_wire(WireJson value);
std::expected<TimeAndSaleSymbolWire, WireError> read_time_and_sale_symbol_wire(WireJson value);

// A list body: must be a JSON array, every element read by `read`.
template <class Read>
auto read_list_body(WireJson value, Read read) {
    return json::read_list(value, read);
}

}  // namespace corvdesk::dxtrade
