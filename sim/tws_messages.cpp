/*
 * Builds the field lists of the simulated server's messages, each starting with its message id. In
 * the table-driven builders head() starts the list and append_fields() walks a layout table for
 * the given version; where the message has a local symbol, with_local_symbol() first fills it in.
 * Fields are known by position alone, so a row added, moved or removed shifts what a client reads
 * after it. Repeating parts, such as security ids and derivative types, are written by hand
 * between two tables with their count in front. The functions share no changing state and leave
 * their input as it was.
 */
#include "tws_messages.hpp"

#include <array>
#include <charconv>
#include <optional>

#include "tws_fields.hpp"
#include "tws_wire.hpp"

namespace sim::tws {

namespace {

using nlohmann::json;

// OPEN_ORDER after the message id, as a server sends it for a plain stock order (136 fields at
// 176 with the id). The conditional blocks (combo legs, scale, hedge, delta-neutral contract,
// algo parameters, conditions, peg-to-benchmark) are not generated: their counts and triggers
// stay at the values that leave them out.
constexpr FieldSpec kOpenOrderLayout[] = {
    {"order_id", Kind::Int, "0"},
    {"con_id", Kind::Int, "0"},
    {"symbol", Kind::Text, ""},
    {"sec_type", Kind::Text, "STK"},
    {"last_trade_date", Kind::Text, ""},
    {"strike", Kind::Double, "0"},
    {"right", Kind::Text, "?"},
    {"multiplier", Kind::Text, ""},
    {"exchange", Kind::Text, "SMART"},
    {"currency", Kind::Text, "USD"},
    {"local_symbol", Kind::Text, ""},
    {"trading_class", Kind::Text, ""},
    {"action", Kind::Text, "BUY"},
    {"quantity", Kind::Decimal, "0"},
    {"order_type", Kind::Text, "MKT"},
    {"limit_price", Kind::Double, "0.0"},
    {"aux_price", Kind::Double, "0.0"},
    {"tif", Kind::Text, "DAY"},
    {"oca_group", Kind::Text, ""},
    {"account", Kind::Text, ""},
    {"open_close", Kind::Text, ""},
    {"origin", Kind::Int, "0"},
    {"order_ref", Kind::Text, ""},
    {"client_id", Kind::Int, "0"},
    {"perm_id", Kind::Int, "0"},
    {"outside_rth", Kind::Bool, "0"},
    {"hidden", Kind::Bool, "0"},
    {"discretionary_amount", Kind::Double, "0"},
    {"good_after_time", Kind::Text, ""},
    {"shares_allocation", Kind::Text, ""},
    {"fa_group", Kind::Text, ""},
    {"fa_method", Kind::Text, ""},
    {"fa_percentage", Kind::Text, ""},
    {"fa_profile", Kind::Text, ""},
    {"model_code", Kind::Text, ""},
    {"good_till_date", Kind::Text, ""},
    {"rule_80a", Kind::Text, ""},
    {"percent_offset", Kind::Double, ""},
    {"settling_firm", Kind::Text, ""},
    {"short_sale_slot", Kind::Int, "0"},
    {"designated_location", Kind::Text, ""},
    {"exempt_code", Kind::Int, "-1"},
    {"auction_strategy", Kind::Int, "0"},
    {"starting_price", Kind::Double, ""},
    {"stock_ref_price", Kind::Double, ""},
    {"delta", Kind::Double, ""},
    {"stock_range_lower", Kind::Double, ""},
    {"stock_range_upper", Kind::Double, ""},
    {"display_size", Kind::Int, "2147483647"},
    {"block_order", Kind::Bool, "0"},
    {"sweep_to_fill", Kind::Bool, "0"},
    {"all_or_none", Kind::Bool, "0"},
    {"min_qty", Kind::Int, ""},
    {"oca_type", Kind::Int, "3"},
    {"etrade_only", Kind::Bool, "0"},
    {"firm_quote_only", Kind::Bool, "0"},
    {"nbbo_price_cap", Kind::Double, ""},
    {"parent_id", Kind::Int, "0"},
    {"trigger_method", Kind::Int, "0"},
    {"volatility", Kind::Double, ""},
    {"volatility_type", Kind::Int, "0"},
    {"delta_neutral_order_type", Kind::Text, "None"},
    {"delta_neutral_aux_price", Kind::Double, ""},
    // Servers always send this block (they write "None" above, and the rule is "not empty").
    {"delta_neutral_con_id", Kind::Int, "0"},
    {"delta_neutral_settling_firm", Kind::Text, ""},
    {"delta_neutral_clearing_account", Kind::Text, ""},
    {"delta_neutral_clearing_intent", Kind::Text, ""},
    {"delta_neutral_open_close", Kind::Text, "?"},
    {"delta_neutral_short_sale", Kind::Bool, "0"},
    {"delta_neutral_short_sale_slot", Kind::Int, "0"},
    {"delta_neutral_designated_location", Kind::Text, ""},
    {"continuous_update", Kind::Int, "0"},
    {"reference_price_type", Kind::Int, "0"},
    {"trail_stop_price", Kind::Double, ""},
    {"trailing_percent", Kind::Double, ""},
    {"basis_points", Kind::Double, ""},
    {"basis_points_type", Kind::Int, ""},
    {"combo_legs_description", Kind::Text, ""},
    {"combo_leg_count", Kind::Int, "0"},
    {"order_combo_leg_count", Kind::Int, "0"},
    {"smart_combo_routing_param_count", Kind::Int, "0"},
    {"scale_init_level_size", Kind::Int, "2147483647"},
    {"scale_subs_level_size", Kind::Int, "2147483647"},
    {"scale_price_increment", Kind::Double, ""},
    {"hedge_type", Kind::Text, ""},
    {"opt_out_smart_routing", Kind::Bool, "0"},
    {"clearing_account", Kind::Text, ""},
    {"clearing_intent", Kind::Text, "IB"},
    {"not_held", Kind::Bool, "0"},
    {"delta_neutral_contract_present", Kind::Bool, "0"},
    {"algo_strategy", Kind::Text, ""},
    {"solicited", Kind::Bool, "0"},
    {"what_if", Kind::Bool, "0"},
    {"status", Kind::Text, "Submitted"},
    {"init_margin_before", Kind::Text, "1.7976931348623157E308"},
    {"maint_margin_before", Kind::Text, "1.7976931348623157E308"},
    {"equity_with_loan_before", Kind::Text, "1.7976931348623157E308"},
    {"init_margin_change", Kind::Text, "1.7976931348623157E308"},
    {"maint_margin_change", Kind::Text, "1.7976931348623157E308"},
    {"equity_with_loan_change", Kind::Text, "1.7976931348623157E308"},
    {"init_margin_after", Kind::Text, "1.7976931348623157E308"},
    {"maint_margin_after", Kind::Text, "1.7976931348623157E308"},
    {"equity_with_loan_after", Kind::Text, "1.7976931348623157E308"},
    {"commission", Kind::Double, ""},
    {"min_commission", Kind::Double, ""},
    {"max_commission", Kind::Double, ""},
    {"commission_currency", Kind::Text, ""},
    {"warning_text", Kind::Text, ""},
    {"randomize_size", Kind::Bool, "0"},
    {"randomize_price", Kind::Bool, "0"},
    {"condition_count", Kind::Int, "0"},
    {"adjusted_order_type", Kind::Text, "None"},
    {"trigger_price", Kind::Double, "1.7976931348623157E308"},
    {"adjusted_trail_stop_price", Kind::Double, "1.7976931348623157E308"},
    {"limit_price_offset", Kind::Double, "1.7976931348623157E308"},
    {"adjusted_stop_price", Kind::Double, "1.7976931348623157E308"},
    {"adjusted_stop_limit_price", Kind::Double, "1.7976931348623157E308"},
    {"adjusted_trailing_amount", Kind::Double, "1.7976931348623157E308"},
    {"adjustable_trailing_unit", Kind::Int, "0"},
    {"soft_dollar_tier_name", Kind::Text, ""},
    {"soft_dollar_tier_value", Kind::Text, ""},
    {"soft_dollar_tier_display_name", Kind::Text, ""},
    {"cash_qty", Kind::Double, "0"},
    {"dont_use_auto_price_for_hedge", Kind::Bool, "1"},
    {"is_oms_container", Kind::Bool, "0"},
    {"discretionary_up_to_limit_price", Kind::Bool, "0"},
    {"use_price_mgmt_algo", Kind::Bool, "0"},
    {"duration", Kind::Int, "", 158},
    {"post_to_ats", Kind::Int, "", 160},
    {"auto_cancel_parent", Kind::Bool, "0", 162},
    {"min_trade_qty", Kind::Int, "", 170},
    {"min_compete_size", Kind::Int, "100", 170},
    {"compete_against_best_offset", Kind::Double, "0.02", 170},
    {"mid_offset_at_whole", Kind::Double, "", 170},
    {"mid_offset_at_half", Kind::Double, "", 170},
};
// Counts the table's rows whatever their version, which equals the fields sent only when none is
// left out. Eight rows start at 158 or later, so a connection at 157 gets 127 of them, 128 fields
// with the message id, while one at 170 or above gets the full 135.
static_assert(std::size(kOpenOrderLayout) == 135, "OPEN_ORDER has 136 fields with the message id");

// ORDER_STATUS after the message id (no message-version field in this range).
constexpr FieldSpec kOrderStatusLayout[] = {
    {"order_id", Kind::Int, "0"},          {"status", Kind::Text, "Submitted"},
    {"filled", Kind::Decimal, "0"},        {"remaining", Kind::Decimal, "0"},
    {"avg_fill_price", Kind::Double, "0"}, {"perm_id", Kind::Int, "0"},
    {"parent_id", Kind::Int, "0"},         {"last_fill_price", Kind::Double, "0"},
    {"client_id", Kind::Int, "0"},         {"why_held", Kind::Text, ""},
    {"mkt_cap_price", Kind::Double, "0"},
};

// POSITION after the message id and its version 3.
constexpr FieldSpec kPositionLayout[] = {
    {"account", Kind::Text, ""},         {"con_id", Kind::Int, "0"},
    {"symbol", Kind::Text, ""},          {"sec_type", Kind::Text, "STK"},
    {"last_trade_date", Kind::Text, ""}, {"strike", Kind::Double, "0.0"},
    {"right", Kind::Text, ""},           {"multiplier", Kind::Text, ""},
    {"exchange", Kind::Text, ""},        {"currency", Kind::Text, "USD"},
    {"local_symbol", Kind::Text, ""},    {"trading_class", Kind::Text, ""},
    {"position", Kind::Decimal, "0"},    {"avg_cost", Kind::Double, "0.0"},
};

// CONTRACT_DATA after the request id, up to the security id list.
constexpr FieldSpec kContractHead[] = {
    {"symbol", Kind::Text, ""},
    {"sec_type", Kind::Text, "STK"},
    {"last_trade_date", Kind::Text, ""},
    {"strike", Kind::Double, "0.0"},
    {"right", Kind::Text, ""},
    {"exchange", Kind::Text, "SMART"},
    {"currency", Kind::Text, "USD"},
    {"local_symbol", Kind::Text, ""},
    {"market_name", Kind::Text, ""},
    {"trading_class", Kind::Text, ""},
    {"con_id", Kind::Int, "0"},
    {"min_tick", Kind::Double, "0.01"},
    {"md_size_multiplier", Kind::Int, "1", 0, 163},
    {"multiplier", Kind::Text, ""},
    {"order_types", Kind::Text, "ACTIVETIM,AD,ALERT,ALLOC,LMT,MKT,STP,STPLMT,TRAIL"},
    {"valid_exchanges", Kind::Text, "SMART,NASDAQ,NYSE,ARCA,BATS,IEX"},
    {"price_magnifier", Kind::Int, "1"},
    {"under_con_id", Kind::Int, "0"},
    {"long_name", Kind::Text, ""},
    {"primary_exchange", Kind::Text, ""},
    {"contract_month", Kind::Text, ""},
    {"industry", Kind::Text, ""},
    {"category", Kind::Text, ""},
    {"subcategory", Kind::Text, ""},
    {"time_zone_id", Kind::Text, "US/Eastern"},
    {"trading_hours", Kind::Text, ""},
    {"liquid_hours", Kind::Text, ""},
    {"ev_rule", Kind::Text, ""},
    {"ev_multiplier", Kind::Double, ""},
};

// CONTRACT_DATA after the security id list.
constexpr FieldSpec kContractTail[] = {
    {"agg_group", Kind::Int, "1"},
    {"under_symbol", Kind::Text, ""},
    {"under_sec_type", Kind::Text, ""},
    {"market_rule_ids", Kind::Text, "26"},
    {"real_expiration_date", Kind::Text, ""},
    {"stock_type", Kind::Text, "COMMON"},
    {"size_min_tick", Kind::Decimal, "0.0001", 163, 163},
    {"min_size", Kind::Decimal, "0.0001", 164},
    {"size_increment", Kind::Decimal, "0.0001", 164},
    {"suggested_size_increment", Kind::Decimal, "100", 164},
};

// One SYMBOL_SAMPLES entry before and after its derivative types.
constexpr FieldSpec kSampleHead[] = {
    {"con_id", Kind::Int, "0"},      {"symbol", Kind::Text, ""},
    {"sec_type", Kind::Text, "STK"}, {"primary_exchange", Kind::Text, ""},
    {"currency", Kind::Text, "USD"},
};
// Below 176 both rows drop out, and an entry ends after its derivative types. The next entry then
// starts right there, so the version passed in must be the one the client reads by.
constexpr FieldSpec kSampleTail[] = {
    {"description", Kind::Text, "", 176},
    {"issuer_id", Kind::Text, "", 176},
};

// EXECUTION_DATA after the request id (no message version in this range): 31 fields with the
// id. The contract's exchange is the exchange of the execution, as servers send it.
constexpr FieldSpec kExecutionLayout[] = {
    {"order_id", Kind::Int, "0"},        {"con_id", Kind::Int, "0"},
    {"symbol", Kind::Text, ""},          {"sec_type", Kind::Text, "STK"},
    {"last_trade_date", Kind::Text, ""}, {"strike", Kind::Double, "0.0"},
    {"right", Kind::Text, ""},           {"multiplier", Kind::Text, ""},
    {"exchange", Kind::Text, "ISLAND"},  {"currency", Kind::Text, "USD"},
    {"local_symbol", Kind::Text, ""},    {"trading_class", Kind::Text, "NMS"},
    {"exec_id", Kind::Text, ""},         {"time", Kind::Text, ""},
    {"account", Kind::Text, ""},         {"exchange", Kind::Text, "ISLAND"},
    {"side", Kind::Text, "BOT"},         {"shares", Kind::Decimal, "0"},
    {"price", Kind::Double, "0.0"},      {"perm_id", Kind::Int, "0"},
    {"client_id", Kind::Int, "0"},       {"liquidation", Kind::Int, "0"},
    {"cum_qty", Kind::Decimal, "0"},     {"avg_price", Kind::Double, "0.0"},
    {"order_ref", Kind::Text, ""},       {"ev_rule", Kind::Text, ""},
    {"ev_multiplier", Kind::Double, ""}, {"model_code", Kind::Text, ""},
    {"last_liquidity", Kind::Int, "1"},
};
// The message id and the request id make up the other two fields. "exchange" stands in the table
// twice on purpose of the layout: both rows read the same key, so one scenario value fills the
// contract's exchange and the execution's.
static_assert(std::size(kExecutionLayout) == 29, "EXECUTION_DATA has 31 fields with the id");

// COMMISSION_REPORT after the message id and its version 1.
constexpr FieldSpec kCommissionLayout[] = {
    {"exec_id", Kind::Text, ""},
    {"commission", Kind::Double, "1.7976931348623157E308"},
    {"currency", Kind::Text, "USD"},
    {"realized_pnl", Kind::Double, "1.7976931348623157E308"},
    {"yield", Kind::Double, "1.7976931348623157E308"},
    {"yield_redemption_date", Kind::Int, ""},
};

// COMPLETED_ORDER after the message id, a plain stock order as servers send it (96 fields with
// the id below 170, 101 from 170). Its own layout, not OPEN_ORDER's; the conditional blocks
// stay at the values that leave them out, except the delta-neutral block servers always send.
constexpr FieldSpec kCompletedOrderLayout[] = {
    {"con_id", Kind::Int, "0"},
    {"symbol", Kind::Text, ""},
    {"sec_type", Kind::Text, "STK"},
    {"last_trade_date", Kind::Text, ""},
    {"strike", Kind::Double, "0"},
    {"right", Kind::Text, "?"},
    {"multiplier", Kind::Text, ""},
    {"exchange", Kind::Text, "SMART"},
    {"currency", Kind::Text, "USD"},
    {"local_symbol", Kind::Text, ""},
    {"trading_class", Kind::Text, ""},
    {"action", Kind::Text, "BUY"},
    {"quantity", Kind::Decimal, "0"},
    {"order_type", Kind::Text, "MKT"},
    {"limit_price", Kind::Double, "0.0"},
    {"aux_price", Kind::Double, "0.0"},
    {"tif", Kind::Text, "DAY"},
    {"oca_group", Kind::Text, ""},
    {"account", Kind::Text, ""},
    {"open_close", Kind::Text, ""},
    {"origin", Kind::Int, "0"},
    {"order_ref", Kind::Text, ""},
    {"perm_id", Kind::Int, "0"},
    {"outside_rth", Kind::Bool, "0"},
    {"hidden", Kind::Bool, "0"},
    {"discretionary_amount", Kind::Double, "0"},
    {"good_after_time", Kind::Text, ""},
    {"fa_group", Kind::Text, ""},
    {"fa_method", Kind::Text, ""},
    {"fa_percentage", Kind::Text, ""},
    {"fa_profile", Kind::Text, ""},
    {"model_code", Kind::Text, ""},
    {"good_till_date", Kind::Text, ""},
    {"rule_80a", Kind::Text, ""},
    {"percent_offset", Kind::Double, ""},
    {"settling_firm", Kind::Text, ""},
    {"short_sale_slot", Kind::Int, "0"},
    {"designated_location", Kind::Text, ""},
    {"exempt_code", Kind::Int, "-1"},
    {"starting_price", Kind::Double, ""},
    {"stock_ref_price", Kind::Double, ""},
    {"delta", Kind::Double, ""},
    {"stock_range_lower", Kind::Double, ""},
    {"stock_range_upper", Kind::Double, ""},
    {"display_size", Kind::Int, "2147483647"},
    {"sweep_to_fill", Kind::Bool, "0"},
    {"all_or_none", Kind::Bool, "0"},
    {"min_qty", Kind::Int, ""},
    {"oca_type", Kind::Int, "3"},
    {"trigger_method", Kind::Int, "0"},
    {"volatility", Kind::Double, ""},
    {"volatility_type", Kind::Int, "0"},
    {"delta_neutral_order_type", Kind::Text, "None"},
    {"delta_neutral_aux_price", Kind::Double, ""},
    {"delta_neutral_con_id", Kind::Int, "0"},
    {"delta_neutral_short_sale", Kind::Bool, "0"},
    {"delta_neutral_short_sale_slot", Kind::Int, "0"},
    {"delta_neutral_designated_location", Kind::Text, ""},
    {"continuous_update", Kind::Int, "0"},
    {"reference_price_type", Kind::Int, "0"},
    {"trail_stop_price", Kind::Double, ""},
    {"trailing_percent", Kind::Double, ""},
    {"combo_legs_description", Kind::Text, ""},
    {"combo_leg_count", Kind::Int, "0"},
    {"order_combo_leg_count", Kind::Int, "0"},
    {"smart_combo_routing_param_count", Kind::Int, "0"},
    {"scale_init_level_size", Kind::Int, "2147483647"},
    {"scale_subs_level_size", Kind::Int, "2147483647"},
    {"scale_price_increment", Kind::Double, ""},
    {"hedge_type", Kind::Text, ""},
    {"clearing_account", Kind::Text, ""},
    {"clearing_intent", Kind::Text, "IB"},
    {"not_held", Kind::Bool, "0"},
    {"delta_neutral_contract_present", Kind::Bool, "0"},
    {"algo_strategy", Kind::Text, ""},
    {"solicited", Kind::Bool, "0"},
    {"status", Kind::Text, "Filled"},
    {"randomize_size", Kind::Bool, "0"},
    {"randomize_price", Kind::Bool, "0"},
    {"condition_count", Kind::Int, "0"},
    {"adjusted_trail_stop_price", Kind::Double, "1.7976931348623157E308"},
    {"limit_price_offset", Kind::Double, "1.7976931348623157E308"},
    {"cash_qty", Kind::Double, ""},
    {"dont_use_auto_price_for_hedge", Kind::Bool, "1"},
    {"is_oms_container", Kind::Bool, "0"},
    {"auto_cancel_date", Kind::Text, ""},
    {"filled_quantity", Kind::Decimal, "0"},
    {"ref_futures_con_id", Kind::Int, "2147483647"},
    {"auto_cancel_parent", Kind::Bool, "0"},
    {"shareholder", Kind::Text, "Not an insider or substantial shareholder"},
    {"imbalance_only", Kind::Bool, "0"},
    {"route_marketable_to_bbo", Kind::Bool, "0"},
    {"parent_perm_id", Kind::Text, "9223372036854775807"},
    {"completed_time", Kind::Text, ""},
    {"completed_status", Kind::Text, ""},
    {"min_trade_qty", Kind::Int, "", 170},
    {"min_compete_size", Kind::Int, "100", 170},
    {"compete_against_best_offset", Kind::Double, "0.02", 170},
    {"mid_offset_at_whole", Kind::Double, "", 170},
    {"mid_offset_at_half", Kind::Double, "", 170},
};
// The five rows that start at 170 are counted here too. Below that version 95 rows remain, which
// gives the 96 fields with the message id.
static_assert(std::size(kCompletedOrderLayout) == 100,
              "COMPLETED_ORDER has 101 fields with the id from 170");

// Follows the request id. A figure the scenario leaves out goes as the largest double, which is
// also how field_text() writes a null double, so a missing figure cannot be mistaken for a profit
// of zero.
constexpr FieldSpec kPnlLayout[] = {
    {"daily", Kind::Double, "1.7976931348623157E308"},
    {"unrealized", Kind::Double, "1.7976931348623157E308"},
    {"realized", Kind::Double, "1.7976931348623157E308"},
};

// One account value, sent after the request id. The rows are of kind Text, so a string reaches the
// client exactly as the scenario spells it, "1000.00" with both zeros, while an integer is written
// with its plain digits.
constexpr FieldSpec kSummaryEntry[] = {
    {"account", Kind::Text, ""},
    {"tag", Kind::Text, ""},
    {"value", Kind::Text, ""},
    {"currency", Kind::Text, ""},
};

// For messages that carry no version of their own: whatever the caller appends next becomes the
// second field.
std::vector<std::string> head(int message_id) {
    return {std::to_string(message_id)};
}

// For messages whose second field is their own version. That number belongs to the message's
// format and is separate from the connection's version, which selects rows in append_fields().
std::vector<std::string> head(int message_id, const char* version) {
    return {std::to_string(message_id), version};
}

// A quantity of the scenario as a number, when it is one (or a text holding one).
std::optional<double> amount(const json& value) {
    // A JSON number is taken directly, whether integer or fraction. Text is parsed below, so 100
    // and "100" give the same quantity, and a null, boolean, list or object gives no amount.
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::string text = value.get<std::string>();
    double number = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text has to be the number: "100" gives 100, while "100 shares" stops early at the
    // space and gives nothing, as does an empty text. Without the pointer check the second would
    // pass as 100.
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
    return number;
}

// The derived defaults of a contract or order: the local symbol is the symbol.
json with_local_symbol(const json& object) {
    // Works on a copy, so the caller's order or contract stays unchanged. Anything that is not an
    // object becomes an empty one, from which append_fields() sends the fallbacks.
    json out = object.is_object() ? object : json::object();
    // Only a missing key is filled. A scenario that gives an empty or null local symbol keeps it,
    // so it can still test that case. With neither key present nothing is added and the table's
    // fallback is sent.
    if (!out.contains("local_symbol") && out.contains("symbol"))
        out["local_symbol"] = out["symbol"];
    return out;
}

}  // namespace

// Builds the status object for an order in three steps: start from its nested "order_status" if
// that is an object, fill gaps from the order itself, then work out what remains. The result may
// still lack keys, which order_status_fields() covers with the fallbacks of its table.
json status_of(const json& order) {
    json status = order.contains("order_status") && order["order_status"].is_object()
                      ? order["order_status"]
                      : json::object();
    // Values in the nested object win; the order's own fill only the gaps. For an order with
    // status "Submitted" and a nested status "Filled", the result says "Filled". Just these five
    // keys are taken over, so fill figures such as "filled" and "avg_fill_price" have to be in the
    // nested object to be seen.
    for (const char* key : {"order_id", "status", "perm_id", "client_id", "parent_id"}) {
        if (!status.contains(key) && order.contains(key)) status[key] = order[key];
    }
    // A remaining quantity given by the scenario is kept, even if it does not match the other two
    // figures.
    if (!status.contains("remaining")) {
        const auto quantity = amount(order.value("quantity", json(0)));
        const auto filled = amount(status.value("filled", json(0)));
        // A quantity of 100 with 40 filled leaves 60, and with no filled amount the full 100
        // remains. If either value is present but not numeric the key stays unset, and the message
        // then carries the table's "0".
        if (quantity && filled) status["remaining"] = decimal_text(*quantity - *filled);
    }
    return status;
}

// The order may be sparse: {"order_id": 7, "symbol": "ABC"} gives a full message in which "ABC" is
// both symbol and local symbol and the other rows send their fallbacks. The version decides only
// which of the later rows are left out.
std::vector<std::string> open_order_fields(const json& order, int version) {
    auto fields = head(kOpenOrder);
    append_fields(fields, kOpenOrderLayout, with_local_symbol(order), version);
    return fields;
}

// Takes the whole order and reduces it through status_of(), so callers need not build a status
// first. No row of this table is bound to a version, so 0 selects them all; a row with a minimum
// version would be dropped silently until a real version is passed in.
std::vector<std::string> order_status_fields(const json& order) {
    auto fields = head(kOrderStatus);
    append_fields(fields, kOrderStatusLayout, status_of(order), 0);
    return fields;
}

// The "3" is the message's own version and has to stand before the account. The table has no
// version limits, so the 0 leaves no row out.
std::vector<std::string> position_fields(const json& position) {
    auto fields = head(kPosition, "3");
    append_fields(fields, kPositionLayout, with_local_symbol(position), 0);
    return fields;
}

// Assembled in three parts that must stay in this order: the head table, the counted security ids,
// the tail table. The version changes several places at once. At 163 the message has its own
// version "8", a size multiplier and a single minimum size tick; at 164 these three are gone and
// three separate size fields stand at the end.
std::vector<std::string> contract_data_fields(long long request_id, const json& contract,
                                              int version) {
    auto fields = version >= 164 ? head(kContractData) : head(kContractData, "8");
    fields.push_back(std::to_string(request_id));
    const json object = with_local_symbol(contract);
    append_fields(fields, kContractHead, object, version);
    // The security ids: an object {"ISIN": "..."} or a list of [tag, value] pairs.
    std::vector<std::pair<std::string, std::string>> ids;
    // A scenario without "sec_ids", or with a value that is neither object nor list, leaves the
    // list empty, and the message then carries a count of "0".
    if (const auto list = object.find("sec_ids"); list != object.end()) {
        if (list->is_object()) {
            // Object members come out sorted by tag, since the JSON library keeps its default
            // objects in key order. The list form below keeps the scenario's order and also allows
            // the same tag twice.
            for (const auto& [tag, value] : list->items())
                ids.emplace_back(tag, field_text(value, Kind::Text));
        } else if (list->is_array()) {
            for (const json& pair : *list) {
                // Entries that are not exactly a tag and a value are left out here, before
                // anything is counted, so they cannot put the count and the pairs out of step.
                if (pair.is_array() && pair.size() == 2) {
                    ids.emplace_back(field_text(pair[0], Kind::Text),
                                     field_text(pair[1], Kind::Text));
                }
            }
        }
    }
    // The count is of pairs, not of fields: a client reads twice as many texts after it. One id
    // {"ISIN": "X"} gives "1", "ISIN", "X", and the tail table starts directly behind.
    fields.push_back(std::to_string(ids.size()));
    for (auto& [tag, value] : ids) {
        fields.push_back(std::move(tag));
        fields.push_back(std::move(value));
    }
    append_fields(fields, kContractTail, object, version);
    return fields;
}

// Writes the number of contracts and then the entries one after another with nothing between them,
// so a client finds the next entry only by reading the current one to its end. With no contracts
// the message ends after the count "0".
std::vector<std::string> symbol_samples_fields(long long request_id,
                                               const std::vector<json>& contracts, int version) {
    auto fields = head(kSymbolSamples);
    fields.push_back(std::to_string(request_id));
    fields.push_back(std::to_string(contracts.size()));
    for (const json& contract : contracts) {
        append_fields(fields, kSampleHead, contract, version);
        // The contract has to be a JSON object here: value() throws for other types, although
        // append_fields() would accept them.
        const json types = contract.value("derivative_sec_types", json::array());
        // A value that is not a list counts as 0 and adds no types, which keeps the count equal to
        // the texts that follow. For ["OPT", "WAR"] the fields are "2", "OPT", "WAR".
        fields.push_back(std::to_string(types.is_array() ? types.size() : 0));
        if (types.is_array()) {
            for (const json& type : types) fields.push_back(field_text(type, Kind::Text));
        }
        append_fields(fields, kSampleTail, contract, version);
    }
    return fields;
}

// The id names the request or order the error is about; the fault code passes -1 when it finds
// neither. An error for order 7 with code 103 gives the message id, "2", "7", "103" and the text.
std::vector<std::string> error_fields(long long id, int code, const std::string& text,
                                      int version) {
    auto fields = head(kErrMsg, "2");
    fields.push_back(std::to_string(id));
    fields.push_back(std::to_string(code));
    fields.push_back(text);
    // The field stays empty but has to be there from 166 on: that message has six fields, and the
    // one for 165 has five.
    if (version >= 166) fields.emplace_back();  // advanced order reject JSON
    return fields;
}

// One message holds one entry, so an account with several tags takes several calls with the same
// request id.
std::vector<std::string> account_summary_fields(long long request_id, const json& entry) {
    auto fields = head(kAccountSummary, "1");
    fields.push_back(std::to_string(request_id));
    append_fields(fields, kSummaryEntry, entry, 0);
    return fields;
}

// Values that are not an object, or that lack a key, are sent as the largest double. A null given
// by the scenario goes through field_text() as the "no value" double, while a 0 is sent as a real
// zero.
std::vector<std::string> pnl_fields(long long request_id, const json& values) {
    auto fields = head(kPnl);
    fields.push_back(std::to_string(request_id));
    append_fields(fields, kPnlLayout, values, 0);
    return fields;
}

// The accounts travel as one field, exactly as passed in, so the caller has to join them first.
std::vector<std::string> managed_accounts_fields(const std::string& list) {
    return {std::to_string(kManagedAccts), "1", list};
}

// Sends the id as given. TwsBook::next_valid_id() works out one that lies above the orders in the
// book, and calling it again after an order was placed can give a higher one.
std::vector<std::string> next_valid_id_fields(long long order_id) {
    return {std::to_string(kNextValidId), "1", std::to_string(order_id)};
}

std::vector<std::string> market_data_type_fields(long long request_id, int type) {
    return {std::to_string(kMarketDataType), "1", std::to_string(request_id), std::to_string(type)};
}

// Has no version field of its own, so the request id comes second, unlike in the tick messages.
// The contract must be a JSON object, as value() requires. A missing minimum tick gives 0.01, but
// a null one is present and is sent as the "no value" double.
std::vector<std::string> tick_req_params_fields(long long request_id, const json& contract) {
    return {std::to_string(kTickReqParams), std::to_string(request_id),
            field_text(contract.value("min_tick", json(0.01)), Kind::Double), "9c0001", "3"};
}

std::vector<std::string> tick_fields(int message_id, long long request_id, int tick_type,
                                     const json& value) {
    // Sizes are quantities and take the decimal form; other tick messages carry prices or similar
    // figures as doubles. The choice depends on the message id alone, not on the tick type, and a
    // value given as text passes through unchanged either way.
    const Kind kind = message_id == kTickSize ? Kind::Decimal : Kind::Double;
    return {std::to_string(message_id), "6", std::to_string(request_id), std::to_string(tick_type),
            field_text(value, kind)};
}

// The request id goes between the message id and the table, which therefore starts at the order
// id. The execution's own symbol supplies the local symbol when none is given.
std::vector<std::string> execution_fields(long long request_id, const json& execution) {
    auto fields = head(kExecutionData);
    fields.push_back(std::to_string(request_id));
    append_fields(fields, kExecutionLayout, with_local_symbol(execution), 0);
    return fields;
}

// Takes the execution, not a separate report, because its "commission" key holds the report's
// data. Without that key the report starts empty, and the commission goes out as the largest
// double.
std::vector<std::string> commission_report_fields(const json& execution) {
    json report = json::object();
    if (const auto given = execution.find("commission"); given != execution.end()) {
        // A commission may be an object with the report's fields or a bare value: 1.25 becomes
        // {"commission": 1.25}, with currency and the rest from the table. Either way this is a
        // copy, so adding the execution id below does not change the scenario's data.
        report = given->is_object() ? *given : json{{"commission", *given}};
    }
    // The execution id is what ties the report to its execution, since the message has no request
    // id. One given inside the commission object wins, so a scenario can send a report for a
    // different execution.
    if (!report.contains("exec_id")) report["exec_id"] = execution.value("exec_id", "");
    auto fields = head(kCommissionReport, "1");
    append_fields(fields, kCommissionLayout, report, 0);
    return fields;
}

// This layout has no row for the order id or client id, so they are not sent even when the order
// holds them; the permanent id is the one that identifies it. The version decides only on the five
// rows that start at 170.
std::vector<std::string> completed_order_fields(const json& order, int version) {
    auto fields = head(kCompletedOrder);
    append_fields(fields, kCompletedOrderLayout, with_local_symbol(order), version);
    return fields;
}

// For end markers of answers that are not tied to a request id; the second field is the message's
// own version.
std::vector<std::string> end_fields(int message_id) {
    return {std::to_string(message_id), "1"};
}

// The request id lets a client with several requests running tell which list is complete, so it
// has to be the one used in the messages before it.
std::vector<std::string> end_fields(int message_id, long long request_id) {
    return {std::to_string(message_id), "1", std::to_string(request_id)};
}

}  // namespace sim::tws
