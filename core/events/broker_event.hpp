// The one vocabulary in which connectors report what the broker pushed. The order of the
// variant's alternatives is part of the interface: probe-history prints the zero-based index.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/model/records.hpp"

namespace corvdesk {

struct OrderRejection {
    std::string order_code;  // order key or code; empty when the broker sent neither
    std::string symbol;
    std::string reason;

    bool operator==(const OrderRejection&) const = default;
};

struct LadderLevel {
    double price = 0.0;
    std::int64_t size = 0;
    std::vector<std::pair<std::string, std::int64_t>> market_makers;  // (exchange code, size)

    bool operator==(const LadderLevel&) const = default;
};

using RouteTable = std::map<std::string, std::map<std::string, std::string>>;  // account -> asset -> route
using SettingsMap = std::map<std::string, std::string>;

namespace event {

struct Accounts {
    std::optional<AccountInfo> current;
    std::vector<AccountInfo> accounts;
    bool operator==(const Accounts&) const = default;
};
struct AccountSwitched {
    std::string account_id;
    bool operator==(const AccountSwitched&) const = default;
};
struct AccountMetrics {
    corvdesk::AccountMetrics metrics;
    std::string account_id;
    bool operator==(const AccountMetrics&) const = default;
};
struct Orders {
    std::string account_id;
    std::vector<Order> orders;
    bool operator==(const Orders&) const = default;
};
struct Positions {
    std::string account_id;
    std::vector<Position> positions;
    bool operator==(const Positions&) const = default;
};
struct Instruments {
    std::vector<Instrument> instruments;
    bool operator==(const Instruments&) const = default;
};
struct PriceUpdate {
    PriceQuote quote;
    bool operator==(const PriceUpdate&) const = default;
};
struct ShortLocateDestinations {
    std::vector<std::string> destinations;
    bool operator==(const ShortLocateDestinations&) const = default;
};
struct ShortLocateUpdate {
    ShortLocateRequest request;
    bool operator==(const ShortLocateUpdate&) const = default;
};
using OrderRejection = corvdesk::OrderRejection;
struct LadderUpdate {
    std::string symbol;
    std::vector<LadderLevel> bids;
    std::vector<LadderLevel> asks;
    bool operator==(const LadderUpdate&) const = default;
};
struct TimeAndSales {
    std::string symbol;
    std::string exchange_code;  // empty when the print has none
    std::int64_t time = 0;
    double price = 0.0;
    std::int64_t size = 0;
    bool operator==(const TimeAndSales&) const = default;
};
struct DefaultRoutes {
    RouteTable routes;
    bool operator==(const DefaultRoutes&) const = default;
};
struct UserSettings {
    SettingsMap settings;
    bool operator==(const UserSettings&) const = default;
};
struct Heartbeat {
    bool operator==(const Heartbeat&) const = default;
};
// Everything a history request asked for has been delivered (a broker whose history has an
// end says so; one without an end never sends this).
struct OrderHistoryEnd {
    std::string account_id;
    bool operator==(const OrderHistoryEnd&) const = default;
};

}  // namespace event

using BrokerEvent =
    std::variant<event::Accounts, event::AccountSwitched, event::AccountMetrics, event::Orders,
                 event::Positions, event::Instruments, event::PriceUpdate,
                 event::ShortLocateDestinations, event::ShortLocateUpdate, event::OrderRejection,
                 event::LadderUpdate, event::TimeAndSales, event::DefaultRoutes,
                 event::UserSettings, event::Heartbeat, event::OrderHistoryEnd>;

static_assert(std::variant_size_v<BrokerEvent> == 16);

}  // namespace corvdesk
