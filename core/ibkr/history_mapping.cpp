/*
 * Rebuilds past orders from two TWS sources, completed orders and executions. Executions are first
 * reduced to those not replaced by a correction, then summed into one fill group per perm id.
 * Completed orders take their fills from the group with the same id, and groups with no completed
 * order become orders of their own. Account and time filters apply to the finished groups and
 * orders, not to single fills. A separate note tells the user when the requested range reaches
 * back further than TWS keeps data.
 */
#include "core/ibkr/history_mapping.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "core/ibkr/order_mapping.hpp"
#include "core/ibkr/tws_time.hpp"
#include "core/util/time_text.hpp"
#include "core/util/zoned_time.hpp"

namespace corvdesk::ibkr {
namespace {

// "0000e0d5.67fe667b.01.02" -> ("0000e0d5.67fe667b.01", "02").
std::pair<std::string_view, std::string_view> split_exec_id(std::string_view id) {
    const std::size_t dot = id.rfind('.');
    // An id without a dot is its own base with an empty revision, which any non-empty revision
    // outranks.
    if (dot == std::string_view::npos) return {id, {}};
    return {id.substr(0, dot), id.substr(dot + 1)};
}

// Revision parts are numbers written with leading zeros: the longer one is higher, then
// character order.
bool later_revision(std::string_view candidate, std::string_view kept) {
    // "100" beats "99" by length and "02" beats "01" by characters. Equal revisions give false, so
    // the first of two identical entries stays.
    if (candidate.size() != kept.size()) return candidate.size() > kept.size();
    return candidate > kept;
}

// The executions that stand: each correction replaces the execution it corrects, in its place.
std::vector<const tws::ExecutionWithCommission*> standing_executions(
    const std::vector<tws::ExecutionWithCommission>& executions) {
    // The pointers and the map's keys refer into `executions`, which must outlive the returned
    // list. For example, a.01, b.01, a.02 gives a.02, b.01: the correction takes the old slot,
    // whatever order the revisions arrive in.
    std::vector<const tws::ExecutionWithCommission*> kept;
    std::unordered_map<std::string_view, std::size_t> by_base;
    for (const auto& entry : executions) {
        const auto [base, revision] = split_exec_id(entry.execution.exec_id);
        auto found = by_base.find(base);
        if (found == by_base.end()) {
            by_base.emplace(base, kept.size());
            kept.push_back(&entry);
            continue;
        }
        const auto kept_revision = split_exec_id(kept[found->second]->execution.exec_id).second;
        if (later_revision(revision, kept_revision)) kept[found->second] = &entry;
    }
    return kept;
}

std::string side_word(std::string_view tws_side) {
    // Executions and completed orders word the buy side differently, so both words are accepted.
    // Anything else, empty text included, counts as a sell.
    return tws_side == "BOT" || tws_side == "BUY" ? "BUY" : "SELL";
}

bool in_range(const std::optional<std::int64_t>& ms, const HistoryRequest& request) {
    // Both ends are inclusive, and an entry with no known time is kept, not hidden.
    return !ms || (*ms >= request.from_ms && *ms <= request.to_ms);
}

bool of_account(const std::string& account, const HistoryRequest& request) {
    // An empty account on either side matches everything.
    return request.account.empty() || account.empty() || account == request.account;
}

void add_fills(Order& order, const FillGroup& fills) {
    // Without executed shares there is no average price to show, so the order is left as it was.
    if (fills.shares <= 0.0) return;
    order.average_price = fills.average_price;
    if (fills.last_fill_ms) order.last_fill_time = *fills.last_fill_ms;
}

// `fills` is null when no execution carries this perm id. `completed_ms` may be the last fill's
// time when the order's own time could not be read.
Order completed_order(const tws::CompletedOrder& completed, const FillGroup* fills,
                      const std::optional<std::int64_t>& completed_ms) {
    Order order;
    order.account = completed.account;
    order.order_id = std::to_string(completed.perm_id);
    order.order_chain_id = order.order_id;
    order.order_type = order_type_word(completed.order_type);
    order.instrument = completed.contract.symbol;
    order.status = order_status_word(completed.status);
    order.final_status = true;
    order.side = side_word(completed.action);
    order.tif = time_in_force_word(completed.tif);
    order.time_in_force = order.tif;
    // The text from TWS stands unless an instant is known, in which case the UTC form replaces it.
    order.transaction_time = completed.completed_time;
    if (completed_ms.has_value()) order.transaction_time = utc_time_text(completed_ms.value());
    // A fully filled order is sent with a total quantity of 0: what executed is its size then.
    // The unset sentinel and non-finite values count as nothing, as in open orders.
    double filled = tws::present_value(completed.filled_quantity).value_or(0.0);
    // The order's own count comes first; the summed executions step in when it is missing or zero.
    if (filled <= 0.0 && fills) filled = fills->shares;
    const double total = tws::present_value(completed.total_quantity).value_or(0.0);
    // With a total of 0 and 300 filled the quantity is 300; with a total of 500 and 200 filled it
    // stays 500.
    order.quantity = total > 0.0 ? total : filled;
    order.limit_price = limit_price_for(completed.order_type, completed.limit_price);
    order.filled_quantity = filled;
    if (fills) add_fills(order, *fills);
    return order;
}

// Built from executions alone, so quantity, order type, status, limit price and time in force keep
// the defaults of Order. The transaction time is that of the last fill.
Order fills_only_order(const FillGroup& fills) {
    Order order;
    order.account = fills.account;
    order.order_id = std::to_string(fills.perm_id);
    order.order_chain_id = order.order_id;
    order.instrument = fills.symbol;
    order.side = fills.side;
    order.filled_quantity = fills.shares;
    if (fills.last_fill_ms) order.transaction_time = utc_time_text(*fills.last_fill_ms);
    add_fills(order, fills);
    return order;
}

std::optional<std::int64_t> start_of_day(std::int64_t ms, std::string_view zone) {
    const auto date = zoned_date_at(ms, zone);
    if (!date) return std::nullopt;
    // Midnight is looked up in the zone, not computed as a multiple of 24 hours, because days with
    // a clock change differ in length. If midnight occurs twice, the earlier one starts the day.
    return zoned_instant_ms(*date, std::chrono::seconds(0), zone, AmbiguousTime::Earlier);
}

}  // namespace

std::vector<FillGroup> group_fills(const std::vector<tws::ExecutionWithCommission>& executions,
                                   std::string_view gateway_zone) {
    std::vector<FillGroup> groups;
    // Holds indexes, not pointers, since push_back may move the groups to new memory.
    std::unordered_map<std::int64_t, std::size_t> by_perm_id;
    std::unordered_map<std::int64_t, bool> commission_known;
    for (const tws::ExecutionWithCommission* entry : standing_executions(executions)) {
        const tws::Execution& fill = entry->execution;
        // groups.size() is the index the new group is about to get. If the id is already known,
        // emplace inserts nothing and yields the existing index.
        auto [found, added] = by_perm_id.emplace(fill.perm_id, groups.size());
        if (added) {
            FillGroup group;
            group.perm_id = fill.perm_id;
            group.symbol = fill.contract.symbol;
            group.account = fill.account;
            group.side = side_word(fill.side);
            groups.push_back(std::move(group));
            commission_known[fill.perm_id] = true;
        }
        FillGroup& group = groups[found->second];
        // Needs the share count from before this fill, so it must come ahead of the addition. 100
        // at 10 followed by 300 at 12 gives 4600 over 400 shares, an average of 11.5.
        const double value = group.average_price * group.shares + fill.price * fill.shares;
        group.shares += fill.shares;
        if (group.shares > 0.0) group.average_price = value / group.shares;
        if (const auto ms = tws_time_ms(fill.time, gateway_zone)) {
            // Fills may arrive in any order, so the latest time is kept, not the last one seen.
            group.last_fill_ms = std::max(group.last_fill_ms.value_or(*ms), *ms);
        }
        const auto& report = entry->commission;
        // One fill without a commission makes the group's total unknown for good: 1.0, missing,
        // 2.0 ends as none, not as 2.0 or 3.0, because a partial sum would look complete.
        if (report && report->commission && commission_known[fill.perm_id]) {
            group.commission = group.commission.value_or(0.0) + *report->commission;
        } else {
            commission_known[fill.perm_id] = false;
            group.commission.reset();
        }
    }
    return groups;
}

std::vector<Order> history_orders(const tws::OrderHistoryAnswer& answer,
                                  const HistoryRequest& request) {
    const std::vector<FillGroup> groups = group_fills(answer.executions, request.gateway_zone);
    std::unordered_map<std::int64_t, const FillGroup*> fills_of;
    // The pointers stay valid because `groups` is const and outlives the map.
    for (const FillGroup& group : groups) fills_of.emplace(group.perm_id, &group);

    std::vector<Order> orders;
    std::unordered_map<std::int64_t, bool> has_completed_order;
    for (const tws::CompletedOrder& completed : answer.completed_orders) {
        // Marked before the filters: an order rejected for its account or time must not come back
        // below as a fills-only order.
        has_completed_order[completed.perm_id] = true;
        if (!of_account(completed.account, request)) continue;
        const auto found = fills_of.find(completed.perm_id);
        const FillGroup* fills = found == fills_of.end() ? nullptr : found->second;
        std::optional<std::int64_t> time =
            tws_time_ms(completed.completed_time, request.gateway_zone);
        // The last fill stands in for an unreadable completion time, both for the range test and
        // for the time shown.
        if (!time.has_value() && fills != nullptr) time = fills->last_fill_ms;
        if (in_range(time, request)) orders.push_back(completed_order(completed, fills, time));
    }
    // These follow the completed orders; the combined list is not sorted by time.
    for (const FillGroup& group : groups) {
        if (has_completed_order.contains(group.perm_id)) continue;
        if (!of_account(group.account, request) || !in_range(group.last_fill_ms, request)) continue;
        orders.push_back(fills_only_order(group));
    }
    return orders;
}

std::optional<std::string> history_range_note(const tws::OrderHistoryAnswer& answer,
                                              const HistoryRequest& request, std::int64_t now_ms) {
    const auto kept_from = start_of_day(now_ms, request.gateway_zone);
    // No note is needed when the range starts today or later, and none is given when the start of
    // the day cannot be found for the zone.
    if (!kept_from || request.from_ms >= *kept_from) return std::nullopt;
    // A single execution from before today shows that TWS keeps more than the current day, which
    // decides between the two texts. Executions of all accounts count here.
    const bool earlier_days_kept =
        std::any_of(answer.executions.begin(), answer.executions.end(), [&](const auto& entry) {
            const auto ms = tws_time_ms(entry.execution.time, request.gateway_zone);
            return ms && *ms < *kept_from;
        });
    if (earlier_days_kept) {
        return "TWS keeps completed orders for the current day only and executions for the days "
               "its trade log setting allows; earlier orders show their fills only";
    }
    return "TWS keeps executions for the current day only; earlier orders are not shown";
}

}  // namespace corvdesk::ibkr
