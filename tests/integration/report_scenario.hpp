// An account with something in every report, as the simulator pushes it, and the values a script
// should read back from the JSON and CSV reports (in their documented field order).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "integration/sim_scenarios.hpp"

namespace corvdesk::test {

using ordered = nlohmann::ordered_json;

inline json report_scenario() {
    // A1 is complete, while A2 below has nothing but its id. The pair covers both a filled field
    // and an absent one for the columns of the accounts report.
    json current = {{"id", "A1"},           {"accountCode", "ACC-1"},
                    {"paperMoney", true},   {"currency", "USD"},
                    {"cashType", "MARGIN"}, {"tradeAssetTypes", {"STOCK", "OPTION"}}};
    // The current account also appears in the available list; the accounts report must still show
    // it once, with current set to true.
    json accounts = envelope("ACCOUNTS", {{"currentAccount", current},
                                          {"availableAccounts", {current, {{"id", "A2"}}}}});
    // Values a text table would round: they must come back exactly.
    json metrics = envelope("ACCOUNT_METRICS",
                            {{"allMetrics",
                              {{"equity", 100250.5},
                               {"availableFunds", 80000.125},
                               {"openPl", -0.005},
                               {"cashWithoutLoan", 1e21}}}},
                            "A1");
    // The first position carries most fields and the second hardly any. Times are milliseconds
    // since the Unix epoch: 1705329000123 must come back as 2024-01-15T14:30:00.123Z, while
    // 1705329060000, a whole second, comes back without a fraction.
    json positions =
        envelope("POSITIONS",
                 {{{"uid", "p-1"},
                   {"accountId", "A1"},
                   {"symbol", "AAPL"},
                   {"quantity", 100},
                   {"cost", 18950.5},
                   {"costBasis", 189.505},
                   {"time", 1705329000123},
                   {"modifiedTime", 1705329060000},
                   {"positionKey", {{"instrumentId", "1001"}, {"positionCode", "PC-1"}}},
                   {"takeProfit", {{"price", 200.5}}}},
                  {{"positionKey", {{"positionCode", "P2"}}}, {"quantity", -5.25}}},
                 "A1");
    // The comma and quotes in clientOrderId force the CSV writer to quote and double them.
    // issueTime is text and createdTime a number, yet both stand for the same moment and must read
    // back alike. The second order leaves out side, type, status and legs.
    json orders =
        envelope("ORDERS",
                 {{{"orderId", "o-1"},
                   {"orderChainId", "ch-1"},
                   {"clientOrderId", "grid,7 \"b\""},
                   {"instrument", "MSFT"},
                   {"side", "BUY"},
                   {"type", "LIMIT"},
                   {"status", "WORKING"},
                   {"timeInForce", "GTC"},
                   {"quantity", 10},
                   {"limitPrice", 401.255},
                   {"issueTime", "2024-01-15T14:30:00Z"},
                   {"createdTime", 1705329000000},
                   {"legs",
                    {{{"instrument", "MSFT"}, {"quantity", 10}, {"price", 401.255}},
                     {{"instrument", "MSFT"}, {"positionEffect", "CLOSING"}, {"quantity", 99}}}}},
                  {{"orderId", "o-2"}, {"instrument", "TSLA"}, {"quantity", -5}}},
                 "A1");
    // All four envelopes travel in one frame with no delay, so the reports find them together.
    return scenario({frame({accounts, metrics, positions, orders})});
}

inline ordered expected_status() {
    // Metrics that the simulator does not send are null here, not 0, so a script can tell unknown
    // from zero. The two counts come from the lengths of the position and order lists.
    return ordered::parse(R"({
        "account_id": "A1", "account_code": "ACC-1", "paper_money": true, "currency": "USD",
        "available_funds": 80000.125, "open_pl": -0.005, "equity": 100250.5,
        "initial_margin": null, "maintenance_margin": null, "net_liquidation": null,
        "cash_without_loan": 1e21, "stock_buying_power": null, "settled_funds": null,
        "day_closed_pl": null, "day_net_pl": null, "day_open_pl": null,
        "position_count": 2, "order_count": 2})");
}

inline ordered expected_positions() {
    // The second position's symbol stays null although the table prints P2 in that column. Its
    // account_id is null as well: the A1 of the envelope is not copied into a position that lacks
    // its own accountId.
    return ordered::parse(R"([
        {"symbol": "AAPL", "position_code": "PC-1", "instrument_id": "1001", "account_id": "A1",
         "uid": "p-1", "quantity": 100.0, "cost": 18950.5, "cost_basis": 189.505,
         "open_cost": null, "margin_rate": null, "time": "2024-01-15T14:30:00.123Z",
         "modified_time": "2024-01-15T14:31:00Z", "user_login": null,
         "take_profit": {"price": 200.5}, "stop_loss": null},
        {"symbol": null, "position_code": "P2", "instrument_id": null, "account_id": null,
         "uid": null, "quantity": -5.25, "cost": null, "cost_basis": null, "open_cost": null,
         "margin_rate": null, "time": null, "modified_time": null, "user_login": null,
         "take_profit": null, "stop_loss": null}])");
}

// The connector fills a missing side from the quantity and tif from timeInForce.
inline ordered expected_orders() {
    // Neither order names an account, yet both report A1, the account of their envelope. The
    // quantity of -5 gives o-2 the side SELL and keeps its sign. Its legs are null because none
    // were sent, which differs from an empty list. In o-1 the first leg has a price and no
    // position effect, the second the reverse.
    return ordered::parse(R"([
        {"order_id": "o-1", "order_chain_id": "ch-1", "order_code": null,
         "client_order_id": "grid,7 \"b\"", "account": "A1", "symbol": "MSFT", "side": "BUY",
         "type": "LIMIT", "status": "WORKING", "final_status": null, "tif": "GTC",
         "quantity": 10.0, "limit_price": 401.255, "average_price": null,
         "filled_quantity": null, "remaining_quantity": null, "reject_reason": null,
         "issue_time": "2024-01-15T14:30:00Z", "transaction_time": null,
         "created_time": "2024-01-15T14:30:00Z", "modified_time": null, "last_fill_time": null,
         "legs": [
           {"symbol": "MSFT", "position_effect": null, "price": 401.255, "leg_ratio": null,
            "quantity": 10.0, "filled_quantity": null, "remaining_quantity": null,
            "average_price": null},
           {"symbol": "MSFT", "position_effect": "CLOSING", "price": null, "leg_ratio": null,
            "quantity": 99.0, "filled_quantity": null, "remaining_quantity": null,
            "average_price": null}]},
        {"order_id": "o-2", "order_chain_id": null, "order_code": null, "client_order_id": null,
         "account": "A1", "symbol": "TSLA", "side": "SELL", "type": null, "status": null,
         "final_status": null, "tif": null, "quantity": -5.0, "limit_price": null,
         "average_price": null, "filled_quantity": null, "remaining_quantity": null,
         "reject_reason": null, "issue_time": null, "transaction_time": null,
         "created_time": null, "modified_time": null, "last_fill_time": null, "legs": null}])");
}

inline ordered expected_accounts() {
    // The current flag is not a field of the pushed accounts; it is true for A1 because
    // currentAccount names it. Everything A2 did not send is null, including paper_money, which
    // the table shows as Live.
    return ordered::parse(R"([
        {"id": "A1", "account_code": "ACC-1", "cash_type": "MARGIN", "currency": "USD",
         "paper_money": true, "trade_asset_types": ["STOCK", "OPTION"], "current": true},
        {"id": "A2", "account_code": null, "cash_type": null, "currency": null,
         "paper_money": null, "trade_asset_types": null, "current": false}])");
}

}  // namespace corvdesk::test
