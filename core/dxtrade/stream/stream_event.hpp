// One decoded stream message. The alternatives' order is fixed; `message_label` names them.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "core/dxtrade/stream/wire_records.hpp"
#include "core/events/broker_event.hpp"
#include "core/model/json_value.hpp"
#include "core/model/records.hpp"

namespace corvdesk::dxtrade {

namespace stream_event {

// A QUOTE or TRADE message nearly always carries one entry, kept without an allocation.
using PriceQuotes = boost::container::small_vector<PriceQuote, 1>;

// As in the other alternatives, the defaulted comparison is memberwise; `StreamEvent` can be
// compared with == only while each alternative has one.
struct Accounts {
    AccountsBody body;
    bool operator==(const Accounts&) const = default;
};
struct AccountSwitched {
    std::string account_id;
    bool operator==(const AccountSwitched&) const = default;
};
// Inside this struct the plain name `AccountMetrics` means the struct itself, hence the qualified
// type of the `metrics` member.
struct AccountMetrics {
    std::string account_id;
    corvdesk::AccountMetrics metrics;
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
// Holds the same data as `Trades` but is a type of its own, which lets `message_label` count the
// two apart although both end up as price updates.
struct Quotes {
    PriceQuotes quotes;
    bool operator==(const Quotes&) const = default;
};
struct Trades {
    PriceQuotes quotes;
    bool operator==(const Trades&) const = default;
};
struct Summaries {
    PriceQuotes quotes;  // always empty: summaries are read and discarded
    bool operator==(const Summaries&) const = default;
};
struct ShortLocateDestinations {
    std::vector<std::string> destinations;
    bool operator==(const ShortLocateDestinations&) const = default;
};
struct ShortLocateUpdate {
    ShortLocateRequest request;
    bool operator==(const ShortLocateUpdate&) const = default;
};
// A list of requests, which `to_broker_events` splits into one `ShortLocateUpdate` event per
// entry.
struct ShortLocateOrders {
    std::vector<ShortLocateRequest> requests;
    bool operator==(const ShortLocateOrders&) const = default;
};
struct DefaultRoutes {
    RouteTable routes;
    bool operator==(const DefaultRoutes&) const = default;
};
struct UserSettings {
    SettingsMap settings;
    bool operator==(const UserSettings&) const = default;
};
// Books of each order book model are kept here; `to_broker_events` picks the ones to pass on.
struct Ladder {
    std::vector<LadderBookWire> books;
    bool operator==(const Ladder&) const = default;
};
// Prints grouped by symbol; the grouping is undone when the broker events are made.
struct TimeAndSale {
    std::vector<TimeAndSaleSymbolWire> symbols;
    bool operator==(const TimeAndSale&) const = default;
};
struct OrderRejectReasons {
    std::vector<OrderRejection> rejections;
    bool operator==(const OrderRejectReasons&) const = default;
};
// A type we do not know, or a body that did not read as its type's record.
struct Unknown {
    // Used as the counting label in the diagnostics, so distinct unknown types are listed
    // separately.
    std::string msg_type;
    // The message's JSON, kept in the event only: `to_broker_events` makes nothing of an
    // `Unknown`.
    JsonValue raw;
    bool operator==(const Unknown&) const = default;
};

}  // namespace stream_event

using StreamEvent = std::variant<
    stream_event::Accounts, stream_event::AccountSwitched, stream_event::AccountMetrics,
    stream_event::Orders, stream_event::Positions, stream_event::Instruments, stream_event::Quotes,
    stream_event::Trades, stream_event::Summaries, stream_event::ShortLocateDestinations,
    stream_event::ShortLocateUpdate, stream_event::ShortLocateOrders, stream_event::DefaultRoutes,
    stream_event::UserSettings, stream_event::Ladder, stream_event::TimeAndSale,
    stream_event::OrderRejectReasons, stream_event::Unknown>;

// Fails when an alternative is added or removed, a reminder that `kLabels` must change in step.
// That table takes its size from the variant, so a forgotten label would not stop the build by
// itself.
static_assert(std::variant_size_v<StreamEvent> == 18);

// True for the account list message only, not for `AccountSwitched` or `AccountMetrics`.
inline bool is_accounts(const StreamEvent& event) {
    return std::holds_alternative<stream_event::Accounts>(event);
}

}  // namespace corvdesk::dxtrade
