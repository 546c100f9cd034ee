// The simulator's TWS side for the connector tests: a small paper-account scenario, the config
// that points at it, and short waits.
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "core/config/config.hpp"
#include "core/ibkr/ibkr_timings.hpp"
#include "support/sim_process.hpp"

namespace corvdesk::ibkr::test {

using nlohmann::json;
using namespace std::chrono_literals;

// A paper account with one position of each side, one working order with a partial fill, a
// summary, a P&L and two symbols (AAPL easy to borrow, TSLA without a market data permission).
inline json paper_account(json overrides = json::object()) {
    json tws = {
        {"accounts", {"DU123"}},
        {"next_valid_id", 1001},
        {"positions",
         {{{"account", "DU123"},
           {"con_id", 265598},
           {"symbol", "AAPL"},
           {"position", 100},
           {"avg_cost", 150.25}},
          {{"account", "DU123"},
           {"con_id", 76792991},
           {"symbol", "TSLA"},
           {"position", -20},
           {"avg_cost", 196.77}},
          {{"account", "DU999"},
           {"con_id", 756733},
           {"symbol", "SPY"},
           {"position", 5},
           {"avg_cost", 400}}}},
        {"open_orders",
         {{{"order_id", 7},
           {"con_id", 265598},
           {"symbol", "AAPL"},
           {"action", "SELL"},
           {"quantity", 50},
           {"order_type", "LMT"},
           {"limit_price", 190.5},
           {"tif", "GTC"},
           {"account", "DU123"},
           {"status", "PreSubmitted"},
           {"order_status", {{"status", "Submitted"}, {"filled", 10}, {"avg_fill_price", 190.5}}}},
          {{"order_id", 8},
           {"con_id", 76792991},
           {"symbol", "TSLA"},
           {"action", "BUY"},
           {"quantity", 20},
           {"order_type", "MKT"},
           {"limit_price", 0.0},
           {"account", "DU123"},
           {"status", "PreSubmitted"},
           {"order_status", false}}}},
        {"account_summary",
         {{{"account", "DU123"}, {"tag", "AccountType"}, {"value", "INDIVIDUAL"}, {"currency", ""}},
          {{"account", "DU123"},
           {"tag", "EquityWithLoanValue"},
           {"value", "100523.17"},
           {"currency", "USD"}},
          {{"account", "DU123"},
           {"tag", "TotalCashValue"},
           {"value", "70000"},
           {"currency", "BASE"}},
          {{"account", "DU123"},
           {"tag", "TotalCashValue"},
           {"value", "89470.12"},
           {"currency", "USD"}},
          {{"account", "DU123"},
           {"tag", "UnrealizedPnL"},
           {"value", "402.55"},
           {"currency", "USD"}},
          {{"account", "DU999"},
           {"tag", "EquityWithLoanValue"},
           {"value", "1"},
           {"currency", "USD"}}}},
        {"symbols",
         {{{"con_id", 265598},
           {"symbol", "AAPL"},
           {"primary_exchange", "NASDAQ"},
           {"description", "APPLE INC"},
           {"long_name", "APPLE INC"},
           {"min_tick", 0.01},
           {"trading_hours", "20250102:0400-20250102:2000;20250103:CLOSED"},
           {"shortable", 3.0},
           {"shortable_shares", 104796567}},
          {{"con_id", 76792991},
           {"symbol", "TSLA"},
           {"primary_exchange", "NASDAQ"},
           {"description", "TESLA INC"},
           {"long_name", "TESLA INC"},
           {"min_tick", 0.0},
           {"market_data_error", {{"code", 10168}}}}}},
    };
    tws.merge_patch(overrides);
    return json{{"tws", tws}};
}

inline Config config_for(const corvdesk::test::SimProcess& sim) {
    Config config;
    config.broker.broker_type = BrokerType::Ibkr;
    config.broker.base_url = "http://127.0.0.1:1";
    config.broker.gateway_address = "127.0.0.1:" + std::to_string(sim.tws_port());
    return config;
}

// Short stream periods so that the threads' behaviour shows within a test; the request wait
// stays long (it is only a hang guard) unless a test is about it.
inline IbkrTimings quick_timings() {
    IbkrTimings timings;
    timings.stream.position_tick = 10ms;
    timings.stream.position_ticks_per_poll = 5;
    timings.stream.order_idle_pause = 5ms;
    timings.stream.pnl_refresh_interval = 10ms;
    timings.cancel_answer_wait = 300ms;
    timings.borrow.tick = 300ms;
    return timings;
}

// Generous bound for events that come from other threads or processes.
inline constexpr auto kEventLimit = 20s;

}  // namespace corvdesk::ibkr::test
