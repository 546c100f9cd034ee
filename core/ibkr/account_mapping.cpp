/*
 * Turns raw TWS account data into the program's own records, sending no requests and keeping no
 * state between calls. Summary rows of one account are first gathered into a table by tag, and the
 * metrics are then picked from it; a P&L update is laid over a copy of such metrics. Position rows
 * are filtered and converted one by one. A missing number stays an empty optional instead of
 * turning into 0, except for realized P&L in the overlay.
 */
#include "core/ibkr/account_mapping.hpp"

#include <cmath>
#include <map>

#include "core/util/number_text.hpp"

namespace corvdesk::ibkr {

std::optional<AccountMetrics> metrics_from_summary(
    const std::vector<tws::AccountSummaryEntry>& entries, const std::string& account) {
    // The transparent comparator lets the lookup below search by string_view without building a
    // std::string.
    std::map<std::string, double, std::less<>> values;
    for (const tws::AccountSummaryEntry& entry : entries) {
        if (entry.account != account) continue;
        const auto value = parse_float(entry.value);
        // Text that is no number fails the parse and the unset sentinel fails present_value.
        // Either way an earlier good value of the same tag stays in place.
        if (value && tws::present_value(*value)) values[entry.tag] = *value;
    }
    // This tests what was stored, not what is picked below: an account whose single number is a
    // Cushion gives a record with empty metrics, not none.
    if (values.empty()) return std::nullopt;

    auto tag = [&](std::string_view name) -> std::optional<double> {
        auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
    AccountMetrics metrics;
    metrics.available_funds = tag("AvailableFunds");
    metrics.open_pl = tag("UnrealizedPnL");
    metrics.equity = tag("EquityWithLoanValue");
    metrics.initial_margin = tag("InitMarginReq");
    metrics.maintenance_margin = tag("MaintMarginReq");
    metrics.net_liquidation = tag("NetLiquidation");
    metrics.cash_without_loan = tag("TotalCashValue");
    metrics.stock_buying_power = tag("BuyingPower");
    metrics.day_closed_pl = tag("RealizedPnL");
    return metrics;
}

AccountMetrics overlay_pnl(const std::optional<AccountMetrics>& fetched,
                           const tws::PnlUpdate& pnl) {
    // Works on a copy, so the same fetched metrics can serve the next update too.
    AccountMetrics metrics = fetched.value_or(AccountMetrics{});
    metrics.open_pl = pnl.unrealized;
    metrics.day_closed_pl = pnl.realized.value_or(0.0);
    metrics.day_net_pl = pnl.daily;
    metrics.settled_funds.reset();
    metrics.day_open_pl.reset();
    return metrics;
}

std::vector<Position> positions_from_entries(const std::vector<tws::PositionEntry>& entries,
                                             const std::string& account) {
    std::vector<Position> positions;
    for (const tws::PositionEntry& entry : entries) {
        const std::optional<double> size = tws::present_value(entry.position);
        // An absent size compares unequal to 0.0, so such a position is kept, with no quantity and
        // no cost.
        if (entry.account != account || size == 0.0) continue;
        const std::string contract_id = std::to_string(entry.contract.con_id);
        Position position;
        position.uid = entry.account + "-" + contract_id;
        position.account_id = entry.account;
        position.position_key = PositionKey{contract_id, entry.contract.symbol};
        const std::optional<double> average = tws::present_value(entry.avg_cost);
        position.quantity = size;
        // The cost carries no sign: -100 at 12.5 gives 1250. The second present_value drops a
        // product that overflowed to infinity.
        if (size && average) position.cost = tws::present_value(std::fabs(*size) * *average);
        position.cost_basis = average;
        position.symbol = entry.contract.symbol;
        positions.push_back(std::move(position));
    }
    return positions;
}

AccountInfo account_info(const std::string& account_id) {
    AccountInfo info;
    info.id = account_id;
    info.account_code = account_id;
    info.currency = "USD";
    info.paper_money = account_id.starts_with("DU");
    return info;
}

}  // namespace corvdesk::ibkr
