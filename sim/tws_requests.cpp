/*
 * Turns the split fields of a client message into named text by walking a table of field names.
 * decode_request finds the layout by message id, then pairs names with fields in order, leaving
 * out names newer than the negotiated version. Fields carry no names on the wire, so one extra or
 * missing field would shift those after it; naming therefore stops where block_after sees a
 * variable part begin, and the total is checked at the end. client_message_id reads the same table
 * from name to id, for scenario rules.
 */
#include "tws_requests.hpp"

#include <span>

#include "tws_wire.hpp"

namespace sim::tws {

namespace {

// One position in a message. A field whose min_version is above the negotiated version counts as
// not sent and uses up no raw field. The order within an array is the wire order, so a new field
// must go in at its exact place.
struct Named {
    const char* key;
    int min_version = 0;
};

// Ties an id to its printed name and field names. The span does not own the names: it points into
// the constexpr arrays above kLayouts, which live as long as the program.
struct Layout {
    int id;
    const char* name;
    std::span<const Named> fields;  // after the message id
};

constexpr Named kVersionOnly[] = {{"version"}};
constexpr Named kCancelOrderFields[] = {
    {"version"}, {"order_id"}, {"manual_order_cancel_time", 169}};
constexpr Named kReqIdsFields[] = {{"version"}, {"num_ids"}};
// Only issuer_id depends on the version: the total with the id is 19 fields from 176 on and 18
// before.
constexpr Named kReqContractDataFields[] = {
    {"version"},          {"req_id"},   {"con_id"},         {"symbol"},        {"sec_type"},
    {"last_trade_date"},  {"strike"},   {"right"},          {"multiplier"},    {"exchange"},
    {"primary_exchange"}, {"currency"}, {"local_symbol"},   {"trading_class"}, {"include_expired"},
    {"sec_id_type"},      {"sec_id"},   {"issuer_id", 176},
};
constexpr Named kReqAccountSummaryFields[] = {{"version"}, {"req_id"}, {"group"}, {"tags"}};
constexpr Named kVersionAndRequest[] = {{"version"}, {"req_id"}};
constexpr Named kStartApiFields[] = {{"version"}, {"client_id"}, {"optional_capabilities"}};
constexpr Named kReqMatchingSymbolsFields[] = {{"req_id"}, {"pattern"}};
constexpr Named kReqPnlFields[] = {{"req_id"}, {"account"}, {"model_code"}};
constexpr Named kRequestOnly[] = {{"req_id"}};
constexpr Named kReqMktDataFields[] = {
    {"version"},
    {"req_id"},
    {"con_id"},
    {"symbol"},
    {"sec_type"},
    {"last_trade_date"},
    {"strike"},
    {"right"},
    {"multiplier"},
    {"exchange"},
    {"primary_exchange"},
    {"currency"},
    {"local_symbol"},
    {"trading_class"},
    {"delta_neutral_contract_present"},
    {"generic_ticks"},
    {"snapshot"},
    {"regulatory_snapshot"},
    {"market_data_options"},
};
constexpr Named kReqMarketDataTypeFields[] = {{"version"}, {"market_data_type"}};
constexpr Named kReqExecutionsFields[] = {
    {"version"}, {"req_id"},   {"client_id"}, {"account"}, {"time"},
    {"symbol"},  {"sec_type"}, {"exchange"},  {"side"},
};
constexpr Named kReqCompletedOrdersFields[] = {{"api_only"}};

// PLACE_ORDER for an order without conditional blocks (115 fields at 169..176 with the id).
constexpr Named kPlaceOrderFields[] = {
    {"order_id"},
    {"con_id"},
    {"symbol"},
    {"sec_type"},
    {"last_trade_date"},
    {"strike"},
    {"right"},
    {"multiplier"},
    {"exchange"},
    {"primary_exchange"},
    {"currency"},
    {"local_symbol"},
    {"trading_class"},
    {"sec_id_type"},
    {"sec_id"},
    {"action"},
    {"quantity"},
    {"order_type"},
    {"limit_price"},
    {"aux_price"},
    {"tif"},
    {"oca_group"},
    {"account"},
    {"open_close"},
    {"origin"},
    {"order_ref"},
    {"transmit"},
    {"parent_id"},
    {"block_order"},
    {"sweep_to_fill"},
    {"display_size"},
    {"trigger_method"},
    {"outside_rth"},
    {"hidden"},
    {"shares_allocation"},
    {"discretionary_amount"},
    {"good_after_time"},
    {"good_till_date"},
    {"fa_group"},
    {"fa_method"},
    {"fa_percentage"},
    {"fa_profile"},
    {"model_code"},
    {"short_sale_slot"},
    {"designated_location"},
    {"exempt_code"},
    {"oca_type"},
    {"rule_80a"},
    {"settling_firm"},
    {"all_or_none"},
    {"min_qty"},
    {"percent_offset"},
    {"etrade_only"},
    {"firm_quote_only"},
    {"nbbo_price_cap"},
    {"auction_strategy"},
    {"starting_price"},
    {"stock_ref_price"},
    {"delta"},
    {"stock_range_lower"},
    {"stock_range_upper"},
    {"override_percentage_constraints"},
    {"volatility"},
    {"volatility_type"},
    {"delta_neutral_order_type"},
    {"delta_neutral_aux_price"},
    {"continuous_update"},
    {"reference_price_type"},
    {"trail_stop_price"},
    {"trailing_percent"},
    {"scale_init_level_size"},
    {"scale_subs_level_size"},
    {"scale_price_increment"},
    {"scale_table"},
    {"active_start_time"},
    {"active_stop_time"},
    {"hedge_type"},
    {"opt_out_smart_routing"},
    {"clearing_account"},
    {"clearing_intent"},
    {"not_held"},
    {"delta_neutral_contract_present"},
    {"algo_strategy"},
    {"algo_id"},
    {"what_if"},
    {"order_misc_options"},
    {"solicited"},
    {"randomize_size"},
    {"randomize_price"},
    {"condition_count"},
    {"adjusted_order_type"},
    {"trigger_price"},
    {"limit_price_offset"},
    {"adjusted_stop_price"},
    {"adjusted_stop_limit_price"},
    {"adjusted_trailing_amount"},
    {"adjustable_trailing_unit"},
    {"ext_operator"},
    {"soft_dollar_tier_name"},
    {"soft_dollar_tier_value"},
    {"cash_qty"},
    {"mifid2_decision_maker"},
    {"mifid2_decision_algo"},
    {"mifid2_execution_trader"},
    {"mifid2_execution_algo"},
    {"dont_use_auto_price_for_hedge"},
    {"is_oms_container"},
    {"discretionary_up_to_limit_price"},
    {"use_price_mgmt_algo"},
    {"duration", 158},
    {"post_to_ats", 160},
    {"auto_cancel_parent", 162},
    {"advanced_error_override", 166},
    {"manual_order_time", 169},
};
// Catches a name dropped or added by accident. Five of the 114 names depend on the version, so the
// expected total with the id is 110 at version 157 and 113 at 165.
static_assert(std::size(kPlaceOrderFields) == 114, "PLACE_ORDER has 115 fields at 176 with the id");

// Searched by id in layout_of and by name in client_message_id, so both must stay unique. A
// message added here also needs a case in TwsResponder::answer, or it is decoded and then answered
// with nothing.
constexpr Layout kLayouts[] = {
    {kPlaceOrder, "PLACE_ORDER", kPlaceOrderFields},
    {kReqMktData, "REQ_MKT_DATA", kReqMktDataFields},
    {kCancelMktData, "CANCEL_MKT_DATA", kVersionAndRequest},
    {kCancelOrder, "CANCEL_ORDER", kCancelOrderFields},
    {kReqExecutions, "REQ_EXECUTIONS", kReqExecutionsFields},
    {kReqMarketDataType, "REQ_MARKET_DATA_TYPE", kReqMarketDataTypeFields},
    {kReqCompletedOrders, "REQ_COMPLETED_ORDERS", kReqCompletedOrdersFields},
    {kReqIds, "REQ_IDS", kReqIdsFields},
    {kReqContractData, "REQ_CONTRACT_DATA", kReqContractDataFields},
    {kReqAllOpenOrders, "REQ_ALL_OPEN_ORDERS", kVersionOnly},
    {kReqManagedAccts, "REQ_MANAGED_ACCTS", kVersionOnly},
    {kReqPositions, "REQ_POSITIONS", kVersionOnly},
    {kReqAccountSummary, "REQ_ACCOUNT_SUMMARY", kReqAccountSummaryFields},
    {kCancelAccountSummary, "CANCEL_ACCOUNT_SUMMARY", kVersionAndRequest},
    {kCancelPositions, "CANCEL_POSITIONS", kVersionOnly},
    {kStartApi, "START_API", kStartApiFields},
    {kReqMatchingSymbols, "REQ_MATCHING_SYMBOLS", kReqMatchingSymbolsFields},
    {kReqPnl, "REQ_PNL", kReqPnlFields},
    {kCancelPnl, "CANCEL_PNL", kRequestOnly},
};

const Layout* layout_of(int id) {
    for (const Layout& layout : kLayouts) {
        if (layout.id == id) return &layout;
    }
    return nullptr;
}

bool is_zero_or_empty(const std::string& text) {
    return text.empty() || text == "0" || text == "0.0";
}

// When the PLACE_ORDER field just named opens a block this layout does not name, what that
// block is; naming stops there, since the fields after it would be misnamed.
std::string block_after(std::string_view key, const nlohmann::json& fields) {
    auto text = [&](const char* name) { return fields.value(name, std::string()); };
    // The test sits at the last field before the block, while the value that decides may come much
    // earlier: sec_type is the fourth name, but the legs follow hidden, so the names up to and
    // including hidden are still right.
    if (key == "hidden" && text("sec_type") == "BAG") return "combo legs (security type BAG)";
    if (key == "delta_neutral_aux_price" && !text("delta_neutral_order_type").empty()) {
        return "delta-neutral order fields";
    }
    // Here the current field is itself the switch: "0.5" stops the naming, while empty, "0" or
    // "0.0" lets it go on with scale_table.
    if (key == "scale_price_increment" && !is_zero_or_empty(text("scale_price_increment"))) {
        return "scale order fields";
    }
    if (key == "hedge_type" && !text("hedge_type").empty()) return "hedge parameter";
    if (key == "delta_neutral_contract_present" && text("delta_neutral_contract_present") == "1") {
        return "delta-neutral contract";
    }
    if (key == "algo_strategy" && !text("algo_strategy").empty()) return "algo parameters";
    if (key == "randomize_price" &&
        (text("order_type") == "PEG BENCH" || text("order_type") == "PEGBENCH")) {
        return "peg-to-benchmark fields";
    }
    if (key == "condition_count" && !is_zero_or_empty(text("condition_count"))) {
        return "order conditions";
    }
    return "";
}

}  // namespace

// A field that was not decoded and one sent empty look the same to callers; where the difference
// matters, search fields directly.
std::string DecodedRequest::text(const char* key) const {
    const auto found = fields.find(key);
    return found != fields.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Stores the raw fields first, so they are kept whatever goes wrong later. Mismatches are added to
// problems, and names found before one stay in fields.
DecodedRequest decode_request(std::vector<std::string> raw, int version) {
    DecodedRequest out;
    out.raw = std::move(raw);
    long long id = -1;
    if (out.raw.empty() || !parse_int(out.raw[0], id)) {
        out.name = "UNKNOWN";
        out.problems.push_back("the message id is not a number");
        return out;
    }
    out.message_id = static_cast<int>(id);
    const Layout* layout = layout_of(out.message_id);
    // message_id is already set here, so a rule given by number can still match a message that has
    // no layout.
    if (!layout) {
        out.name = "UNKNOWN";
        out.problems.push_back("message id " + out.raw[0] + " is not one this server answers");
        return out;
    }
    out.name = layout->name;
    // next is the raw field to read, expected the total the layout asks for; both start at 1
    // because the id takes slot 0. When a message is too short, next stops but expected goes on:
    // CANCEL_ORDER at version 176 with 3 raw fields ends with next 3 and expected 4.
    std::size_t next = 1;
    std::size_t expected = 1;
    for (const Named& named : layout->fields) {
        // Skipped before counting: reading a field the older version does not have would give its
        // name to the following value.
        if (version < named.min_version) continue;
        ++expected;
        if (next < out.raw.size()) out.fields[named.key] = out.raw[next++];
        if (out.message_id == kPlaceOrder) {
            if (const auto block = block_after(named.key, out.fields); !block.empty()) {
                // Returning here also passes over the count check, as the layout cannot tell how
                // many fields the block holds.
                out.problems.push_back("not decoded past the " + block);
                return out;
            }
        }
    }
    const std::string exchange = out.text("exchange");
    const std::string type = out.text("order_type");
    // The extra fields come after the last named one, so the names are right but the count would
    // not fit; returning first avoids a misleading mismatch.
    if (out.message_id == kPlaceOrder && version >= 170 &&
        (exchange == "IBKRATS" || type == "PEG BEST" || type == "PEG MID")) {
        out.problems.push_back("peg fields at the end not decoded");
        return out;
    }
    if (out.raw.size() != expected) {
        out.problems.push_back("expected " + std::to_string(expected) + " fields at version " +
                               std::to_string(version) + ", got " + std::to_string(out.raw.size()));
    }
    return out;
}

// A number is returned without a look at kLayouts, so "61" and "REQ_POSITIONS" both give 61, and
// an id with no layout passes too.
int client_message_id(const std::string& name_or_number) {
    long long id = 0;
    if (parse_int(name_or_number, id)) return static_cast<int>(id);
    for (const Layout& layout : kLayouts) {
        if (name_or_number == layout.name) return layout.id;
    }
    return -1;
}

nlohmann::json record_entry(const DecodedRequest& request) {
    return {{"kind", "tws-rx"},     {"message_id", request.message_id},
            {"name", request.name}, {"fields", request.fields},
            {"raw", request.raw},   {"problems", request.problems}};
}

}  // namespace sim::tws
