// The broker-neutral picture of one login, folded from broker events one at a time.
// No lock: only the connecting thread changes it, then it is handed over by move.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/events/broker_event.hpp"
#include "core/model/records.hpp"
#include "core/state/instrument_index.hpp"

namespace corvdesk {

struct AccountState {
    std::optional<AccountInfo> current_account;
    std::vector<AccountInfo> accounts;
    std::optional<AccountMetrics> metrics;
    std::vector<Position> positions;
    std::vector<Order> orders;
    std::vector<Instrument> instruments;
    std::unordered_map<std::string, PriceQuote> quotes;
    std::unordered_map<std::string, AccountMetrics> metrics_cache;
    std::vector<std::string> short_locate_destinations;
    std::vector<ShortLocateRequest> short_locate_requests;
    RouteTable default_routes;
    SettingsMap user_settings;
    std::unordered_map<std::string, std::vector<Position>> buffered_positions;
    std::unordered_map<std::string, std::vector<Order>> buffered_orders;
    // Where each of `instruments` sits by symbol, kept for the next merge, which first checks
    // it against the list (the list may be changed directly).
    InstrumentIndex instrument_index;

    // Folds one event in; never fails. With diagnostics on, writes the "[state]" lines.
    void apply_event(BrokerEvent event);
};

}  // namespace corvdesk
