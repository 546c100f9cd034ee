// The broker interface every command talks to, and what a successful connect hands over.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/broker/broker_error.hpp"
#include "core/events/broker_event.hpp"
#include "core/model/records.hpp"
#include "core/state/account_state.hpp"
#include "core/util/channel.hpp"

namespace corvdesk {

struct SymbolSearchHit {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> instrument_type;
    std::optional<std::string> exchange;
    std::optional<double> tick_size;

    bool operator==(const SymbolSearchHit&) const = default;
};

// The arguments of place_order, named.
struct OrderTicket {
    std::string symbol;
    std::string side;        // "BUY", "SELL"
    std::string order_type;  // "MARKET", "LIMIT", "STOP_MARKET", "STOP_LIMIT"
    double quantity = 0.0;
    std::optional<double> limit_price;
    std::optional<double> stop_price;
    std::string time_in_force;
    std::optional<std::string> position_effect;
    std::optional<std::string> instrument_id;
};

using EventReceiver = Receiver<BrokerEvent>;
using EventSender = Sender<BrokerEvent>;

// Operations in their fixed order. Implementations must allow calls from any thread while their
// own background threads run.
class Broker {
public:
    virtual ~Broker() = default;

    virtual BrokerResult<std::string> place_order(const OrderTicket& ticket) = 0;
    virtual BrokerResult<std::string> cancel_order(const std::string& account_id,
                                                   const std::string& order_id) = 0;
    virtual BrokerResult<std::string> close_position(const std::string& position_code,
                                                     const std::string& symbol) = 0;
    virtual BrokerResult<std::vector<SymbolSearchHit>> search_symbol(const std::string& text) = 0;
    virtual BrokerResult<Instrument> get_instrument_info(const std::string& symbol) = 0;
    virtual BrokerResult<void> switch_account(const std::string& account_id) = 0;
    virtual BrokerResult<void> subscribe_quotes(const std::vector<std::string>& symbols) = 0;
    virtual BrokerResult<void> subscribe_depth(const std::vector<std::string>& add,
                                               const std::vector<std::string>& remove) = 0;
    virtual BrokerResult<void> subscribe_time_and_sales(const std::vector<std::string>& add,
                                                        const std::vector<std::string>& remove) = 0;
    virtual BrokerResult<std::vector<Position>> fetch_positions() = 0;
    virtual BrokerResult<std::vector<Order>> fetch_open_orders() = 0;
    virtual std::string broker_name() const = 0;
    virtual BrokerResult<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) = 0;
    virtual BrokerResult<void> issue_short_locate(const std::string& symbol, std::int64_t quantity,
                                                  const std::string& destination) = 0;
    virtual BrokerResult<void> accept_short_locate(const std::string& locate_id) = 0;
    virtual BrokerResult<void> decline_short_locate(const std::string& locate_id) = 0;
    virtual void disconnect() = 0;
};

// Starts the connector's event thread; callable once.
using StartStream = std::move_only_function<BrokerResult<EventReceiver>()>;

// What the connect asked for and could not get (the connector said why on standard error). The
// reports still show what arrived, and fail, so that "none" and "could not fetch" differ.
struct FetchFailures {
    bool positions = false;
    bool orders = false;
    bool account_summary = false;

    bool any() const { return positions || orders || account_summary; }
};

struct ConnectOutcome {
    AccountState state;
    std::shared_ptr<Broker> broker;
    StartStream start_stream;
    FetchFailures failed_fetches{};
};

}  // namespace corvdesk
