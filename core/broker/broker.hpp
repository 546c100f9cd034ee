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

// What a broker said when it took an order, and what its later reports of that order carry, so
// that a caller listening on the event stream can tell them from the reports of other orders.
struct OrderReceipt {
    std::string text;                            // what place_order would have returned
    std::optional<std::string> order_id;         // the broker's id of the order, when known
    std::optional<std::string> client_order_id;  // the id this client gave the order, if any
    // False when the request went out but its reply never came back: the order may have been
    // placed or not, and only the broker's reports can tell.
    bool answered = true;
    // The order's status when the broker already reported it in its answer (IBKR confirms a
    // cancel before cancel_order returns).
    std::optional<std::string> status;

    bool operator==(const OrderReceipt&) const = default;
};

// A plain reply text as a receipt that names no order, and back.
BrokerResult<OrderReceipt> receipt_of(BrokerResult<std::string> text);
BrokerResult<std::string> text_of(BrokerResult<OrderReceipt> receipt);

using EventReceiver = Receiver<BrokerEvent>;
using EventSender = Sender<BrokerEvent>;

// The operations, in their fixed order, and who calls each: a command of this program (named),
// or only library callers (tests, a program built on `core`). The connect calls none of them:
// each connector's connect does its login, account switch and first fetches with its own calls
// and hands the broker over in `ConnectOutcome`. Implementations must allow calls from any thread
// while their own background threads run.
//
// What an error means to a caller. A command prints it (`BrokerError::to_string`) in a line that
// names what failed, and never looks at its kind, which says which layer answered rather than
// why:
// - rejected: the broker answered and refused (a refused status from DXtrade as `HttpError` with
//   the broker's text; a TWS error for the request as `ConfigError` with TWS's code and text);
//   refusals made before the broker is contacted (`check_ticket`, a position without a code)
//   are `ConfigError`; a placed order the broker rejects later is no error here but an
//   `OrderRejection` on the event stream;
// - unsupported: the connector does not offer the operation here, and says so without
//   contacting the broker (IBKR: the short locates as `HttpError` "Short locate not supported",
//   `close_position` as `ConfigError` naming what to use instead);
// - not found: IBKR's lookups say "No contract found for ..." (`ConfigError`); DXtrade answers
//   an unknown symbol with an empty list (`search_symbol`) or a refused status;
// - connection: no reply or a lost connection (DXtrade `HttpError` with the transport's text,
//   `WebSocketError` for the stream; IBKR `ConfigError` "IBKR client disconnected" after
//   `disconnect`, or the client's own text once the connection ended). A DXtrade reply that
//   does not read as expected is an `HttpError` "... parse error: ...". A DXtrade order or close
//   whose request went out and whose reply never came is no error of `submit_order` or
//   `submit_close`: the receipt says `answered = false` (the order command then ends with
//   status 3); `place_order` and `close_position` make it an `HttpError`.
// `LoginFailed` and `LiveAccountGuard` come from the connects only.
class Broker {
  public:
    virtual ~Broker() = default;

    // Library callers (the order command uses `submit_order`): the broker's reply as text.
    virtual BrokerResult<std::string> place_order(const OrderTicket& ticket) = 0;
    // Library callers (the cancel command uses `submit_cancel`, which calls it by default).
    virtual BrokerResult<std::string> cancel_order(const std::string& account_id,
                                                   const std::string& order_id) = 0;
    // Library callers (the close command uses `submit_close`, which calls it by default); IBKR
    // closes nothing by code and refuses it as unsupported.
    virtual BrokerResult<std::string> close_position(const std::string& position_code,
                                                     const std::string& symbol) = 0;
    // lookup.
    virtual BrokerResult<std::vector<SymbolSearchHit>> search_symbol(const std::string& text) = 0;
    // lookup, and order's preview.
    virtual BrokerResult<Instrument> get_instrument_info(const std::string& symbol) = 0;
    // order-history with --account. The connect switches with its own calls.
    virtual BrokerResult<void> switch_account(const std::string& account_id) = 0;
    // Library callers. DXtrade sends the request and does not wait for its outcome; IBKR has no
    // such subscription and does nothing. Neither fails.
    virtual BrokerResult<void> subscribe_quotes(const std::vector<std::string>& symbols) = 0;
    virtual BrokerResult<void> subscribe_depth(const std::vector<std::string>& add,
                                               const std::vector<std::string>& remove) = 0;
    virtual BrokerResult<void> subscribe_time_and_sales(const std::vector<std::string>& add,
                                                        const std::vector<std::string>& remove) = 0;
    // Library callers. DXtrade's positions and orders arrive on its stream: these give empty
    // lists there; IBKR fetches them.
    virtual BrokerResult<std::vector<Position>> fetch_positions() = 0;
    virtual BrokerResult<std::vector<Order>> fetch_open_orders() = 0;
    // Library callers: "dxtrade" or "ibkr".
    virtual std::string broker_name() const = 0;
    // order-history and probe-history. The orders come on the event stream, which must have
    // been started, ended by `OrderHistoryEnd`; an error here means none will come.
    virtual BrokerResult<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) = 0;
    // locate. The answers come on the event stream.
    virtual BrokerResult<void> issue_short_locate(const std::string& symbol, std::int64_t quantity,
                                                  const std::string& destination) = 0;
    virtual BrokerResult<void> accept_short_locate(const std::string& locate_id) = 0;
    virtual BrokerResult<void> decline_short_locate(const std::string& locate_id) = 0;
    // Library callers: the commands let the process end instead. IBKR ends its client and
    // threads; DXtrade has nothing to end (its stream thread ends with the process).
    virtual void disconnect() = 0;

    // The order commands' operations. The defaults fit a broker without a pre-check, without
    // order ids in its replies and without a close of its own; both connectors override them.

    // order and close: refuses, without contacting the broker, a ticket the broker does not take
    // (an order type, a missing price), with the broker's own message.
    virtual BrokerResult<void> check_ticket(const OrderTicket&) const { return {}; }
    // order: the broker's harmless check of an order that is not placed, as a line for the
    // trader; none when the broker has no such check.
    virtual BrokerResult<std::optional<std::string>> pre_check_order(const OrderTicket&) {
        return std::optional<std::string>();
    }
    // order: place_order, telling how to recognise the order in the broker's reports.
    virtual BrokerResult<OrderReceipt> submit_order(const OrderTicket& ticket) {
        return receipt_of(place_order(ticket));
    }
    // cancel: cancel_order; the receipt's status is "CANCELLED" when the broker already
    // confirmed it.
    virtual BrokerResult<OrderReceipt> submit_cancel(const std::string& account_id,
                                                     const std::string& order_id) {
        return receipt_of(cancel_order(account_id, order_id));
    }
    // close: closes the whole position: its code where the broker closes by code, else an
    // opposite market order for its full size.
    virtual BrokerResult<OrderReceipt> submit_close(const Position& position);
};

// The market order that flattens `position` (SELL a long one, BUY a short one), DAY.
OrderTicket closing_ticket(const Position& position);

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
