/*
 * Builds the JSON and CSV account reports from one set of record builders, so both forms carry the
 * same fields in the same order. A builder turns a state, position, order or account into an
 * ordered JSON object, with null for what is absent. The JSON form prints that object, or an array
 * of them; the CSV form flattens each object into a row and takes its header from the builder run
 * on an empty value. Everything is read from the given state and returned as text, with no output
 * here.
 */
#include "cli/commands/report_data.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands/csv_text.hpp"
#include "core/json/json_write.hpp"
#include "core/util/format.hpp"
#include "core/util/time_text.hpp"

namespace corvdesk::cli {
namespace {

using Json = nlohmann::ordered_json;

// Absent values are null in every form; so are numbers JSON cannot hold (NaN, infinities).
Json text(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json();
}

// Turning a non-finite number into null here also gives it an empty CSV cell, since csv_cell sees
// only the null.
Json number(const std::optional<double>& value) {
    return value && std::isfinite(*value) ? Json(*value) : Json();
}

Json flag(const std::optional<bool>& value) {
    return value ? Json(*value) : Json();
}

// The value may be of any JSON kind and is passed on unchanged; csv_cell decides how a nested one
// looks in a row.
Json verbatim(const std::optional<JsonValue>& value) {
    return value ? value->get() : Json();
}

// JSON keeps an absent list (null) apart from an empty one ([]). In CSV both become an empty cell.
Json text_list(const std::optional<std::vector<std::string>>& values) {
    return values ? Json(*values) : Json();
}

// Broker time stamps are epoch milliseconds; scripts get ISO 8601 UTC text. An instant whose
// year has no four-digit form is null rather than a wrong date.
Json utc_time(const std::optional<std::int64_t>& epoch_ms) {
    // This tests presence, not the value: 0 is a real instant, the start of 1970, and is converted
    // like any other.
    if (!epoch_ms) return Json();
    std::string iso = utc_time_text_exact(*epoch_ms);
    return iso.empty() ? Json() : Json(std::move(iso));
}

Json count(std::size_t value) {
    return Json(static_cast<std::uint64_t>(value));
}

// Each record builder gives every key for any input, so the builder run on an empty record
// names the CSV columns too.

Json metrics_members(const std::optional<AccountMetrics>& given, Json record) {
    const AccountMetrics metrics = given.value_or(AccountMetrics{});
    record["available_funds"] = number(metrics.available_funds);
    record["open_pl"] = number(metrics.open_pl);
    record["equity"] = number(metrics.equity);
    record["initial_margin"] = number(metrics.initial_margin);
    record["maintenance_margin"] = number(metrics.maintenance_margin);
    record["net_liquidation"] = number(metrics.net_liquidation);
    record["cash_without_loan"] = number(metrics.cash_without_loan);
    record["stock_buying_power"] = number(metrics.stock_buying_power);
    record["settled_funds"] = number(metrics.settled_funds);
    record["day_closed_pl"] = number(metrics.day_closed_pl);
    record["day_net_pl"] = number(metrics.day_net_pl);
    record["day_open_pl"] = number(metrics.day_open_pl);
    return record;
}

// The order of the assignments is the order of the keys and of the CSV columns, because
// ordered_json keeps insertion order. The metrics therefore sit between the account fields and the
// two counts. Without a current account its four fields are null, but the counts are still given.
Json status_record(const AccountState& state) {
    const std::optional<AccountInfo>& account = state.current_account;
    Json record = Json::object();
    record["account_id"] = account ? Json(account->id) : Json();
    record["account_code"] = account ? text(account->account_code) : Json();
    record["paper_money"] = account ? flag(account->paper_money) : Json();
    record["currency"] = account ? text(account->currency) : Json();
    record = metrics_members(state.metrics, std::move(record));
    record["position_count"] = count(state.positions.size());
    record["order_count"] = count(state.orders.size());
    return record;
}

Json position_record(const Position& position) {
    // A position without a key is read as one with an empty key, which keeps position_code and
    // instrument_id in the record as nulls.
    const PositionKey key = position.position_key.value_or(PositionKey{});
    // A braced list of pairs that each begin with a string becomes a JSON object, in the order
    // written here.
    return Json{
        {"symbol", text(position.symbol)},
        {"position_code", text(key.position_code)},
        {"instrument_id", text(key.instrument_id)},
        {"account_id", text(position.account_id)},
        {"uid", text(position.uid)},
        {"quantity", number(position.quantity)},
        {"cost", number(position.cost)},
        {"cost_basis", number(position.cost_basis)},
        {"open_cost", number(position.open_cost)},
        {"margin_rate", number(position.margin_rate)},
        {"time", utc_time(position.time)},
        {"modified_time", utc_time(position.modified_time)},
        {"user_login", text(position.user_login)},
        {"take_profit", verbatim(position.take_profit)},
        {"stop_loss", verbatim(position.stop_loss)},
    };
}

Json leg_record(const OrderLeg& leg) {
    return Json{
        {"symbol", text(leg.instrument)},
        {"position_effect", text(leg.position_effect)},
        {"price", number(leg.price)},
        {"leg_ratio", number(leg.leg_ratio)},
        {"quantity", number(leg.quantity)},
        {"filled_quantity", number(leg.filled_quantity)},
        {"remaining_quantity", number(leg.remaining_quantity)},
        {"average_price", number(leg.average_price)},
    };
}

Json order_record(const Order& order) {
    // Stays null when the order carries no leg list, while a list that is present but empty
    // becomes []. In CSV a list with legs is written as compact JSON within one cell.
    Json legs;
    if (order.legs) {
        legs = Json::array();
        for (const OrderLeg& leg : *order.legs) legs.push_back(leg_record(leg));
    }
    // The time in force comes from tif and falls back to time_in_force only when tif is absent.
    // The same keys serve the pending orders and the single order of order_json, so a change here
    // reaches both.
    return Json{
        {"order_id", text(order.order_id)},
        {"order_chain_id", text(order.order_chain_id)},
        {"order_code", text(order.order_code)},
        {"client_order_id", text(order.client_order_id)},
        {"account", text(order.account)},
        {"symbol", text(order.instrument)},
        {"side", text(order.side)},
        {"type", text(order.order_type)},
        {"status", text(order.status)},
        {"final_status", flag(order.final_status)},
        {"tif", text(order.tif ? order.tif : order.time_in_force)},
        {"quantity", number(order.quantity)},
        {"limit_price", number(order.limit_price)},
        {"average_price", number(order.average_price)},
        {"filled_quantity", number(order.filled_quantity)},
        {"remaining_quantity", number(order.remaining_quantity)},
        {"reject_reason", text(order.reject_reason)},
        // Texts as the broker wrote them (DXtrade: ISO 8601 UTC already).
        {"issue_time", text(order.issue_time)},
        {"transaction_time", text(order.transaction_time)},
        {"created_time", utc_time(order.created_time)},
        {"modified_time", utc_time(order.modified_time)},
        {"last_fill_time", utc_time(order.last_fill_time)},
        {"legs", std::move(legs)},
    };
}

// The current account is passed in because an AccountInfo does not itself say whether it is
// selected. Without one, the last field is false for every account.
Json account_record(const AccountInfo& account, const std::optional<AccountInfo>& current) {
    return Json{
        {"id", account.id},
        {"account_code", text(account.account_code)},
        {"cash_type", text(account.cash_type)},
        {"currency", text(account.currency)},
        {"paper_money", flag(account.paper_money)},
        {"trade_asset_types", text_list(account.trade_asset_types)},
        // The same rule as the "*" of the table: the current account's id, exactly.
        {"current", current.has_value() && current->id == account.id},
    };
}

std::string json_document(const Json& value) {
    return dump_indented(value) + "\n";
}

// One CSV cell: empty for null, a number in its shortest exact form, a list of texts joined with
// ";", and any other nested value as its compact JSON text.
std::string csv_cell(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    // Floats must be tested before the general number case, because is_number is true for them
    // too. What is left for dump() is integers, such as the two counts of the status record.
    if (value.is_number_float()) return plain_float(value.get<double>());
    if (value.is_number()) return value.dump();
    // A list of "A" and "B" gives A;B. An empty list passes the test as well, since all_of is true
    // for no elements, and gives an empty cell. One element that is not a text sends the whole
    // list to the compact JSON below.
    if (value.is_array() &&
        std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); })) {
        std::string joined;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) joined += ';';
            joined += value[i].get<std::string>();
        }
        return joined;
    }
    return dump_compact(value);
}

// The header names the columns of `shape` (a record built from an empty value) in its order.
std::string csv_document(const Json& shape, const std::vector<Json>& records) {
    std::vector<std::string> fields;
    for (const auto& member : shape.items()) fields.push_back(member.key());
    std::string out = csv_record(fields);
    for (const Json& record : records) {
        fields.clear();
        // Iterating over a JSON object gives its values in key order of insertion, the same order
        // the header was read in.
        for (const auto& member : record) fields.push_back(csv_cell(member));
        out += csv_record(fields);
    }
    return out;
}

// Keeps the list order and gives one record per item. The builder can be a plain function or, as
// for accounts, a lambda that carries more context.
template <class Item, class Build>
std::vector<Json> records_of(const std::vector<Item>& items, Build build) {
    std::vector<Json> records;
    records.reserve(items.size());
    for (const Item& item : items) records.push_back(build(item));
    return records;
}

std::vector<Json> account_records(const AccountState& state) {
    // The lambda holds the state by reference, which is enough because it is used up before this
    // function returns.
    return records_of(state.accounts, [&](const AccountInfo& account) {
        return account_record(account, state.current_account);
    });
}

Json array_of(std::vector<Json> records) {
    // An explicit array, so that a report without records prints [] and a script can loop over it
    // without a special case.
    Json array = Json::array();
    for (Json& record : records) array.push_back(std::move(record));
    return array;
}

}  // namespace

std::string status_json(const AccountState& state) {
    return json_document(status_record(state));
}

std::string status_csv(const AccountState& state) {
    // A snapshot is always one record, so there is one row even when the state is empty.
    return csv_document(status_record(AccountState{}), {status_record(state)});
}

std::string positions_json(const AccountState& state) {
    return json_document(array_of(records_of(state.positions, position_record)));
}

std::string positions_csv(const AccountState& state) {
    return csv_document(position_record(Position{}), records_of(state.positions, position_record));
}

std::string pending_orders_json(const AccountState& state) {
    return json_document(array_of(records_of(state.orders, order_record)));
}

std::string pending_orders_csv(const AccountState& state) {
    return csv_document(order_record(Order{}), records_of(state.orders, order_record));
}

std::string order_json(const Order& order) {
    // The object stands alone, not wrapped in an array of one.
    return json_document(order_record(order));
}

std::string accounts_json(const AccountState& state) {
    return json_document(array_of(account_records(state)));
}

std::string accounts_csv(const AccountState& state) {
    // No current account is needed for the header, as only the keys of this record are read.
    return csv_document(account_record(AccountInfo{}, std::nullopt), account_records(state));
}

}  // namespace corvdesk::cli
