/*
 * Runs the broker calls against TWS through one shared client slot. A call that needs TWS first
 * takes its own reference with client(), so disconnect can empty the slot while a request is still
 * running. Failures come back as BrokerError values, and the string-returning order calls are thin
 * wrappers over the receipt-returning ones. Order history takes a second path: the call returns
 * only success or failure, and the orders go out through the attached event sender. The client
 * slot and the event sender each have their own mutex, and neither is held during a TWS request.
 */
#include "core/ibkr/ibkr_broker.hpp"

#include <fmt/format.h>

#include <variant>

#include "core/diag/diag_log.hpp"
#include "core/diag/quiet.hpp"
#include "core/ibkr/account_queries.hpp"
#include "core/ibkr/borrow_mapping.hpp"
#include "core/ibkr/contract_mapping.hpp"
#include "core/ibkr/history_mapping.hpp"
#include "core/ibkr/order_request.hpp"
#include "core/ibkr/tws/error_codes.hpp"
#include "core/ibkr/tws_time.hpp"
#include "core/util/ny_time.hpp"

namespace corvdesk::ibkr {
namespace {

BrokerError short_locate_refusal() {
    return BrokerError::http("Short locate not supported");
}

// Only a final cancelled status counts. Any other status, such as "PendingCancel", gives false and
// leaves submit_cancel waiting.
bool confirms_cancel(const std::variant<tws::OrderStatus, tws::ErrorMessage>& answer) {
    const auto* status = std::get_if<tws::OrderStatus>(&answer);
    return status && (status->status == "Cancelled" || status->status == "ApiCancelled");
}

// TWS refuses a cancel with nothing but one of these errors for the order.
const tws::ErrorMessage* refusal(const std::variant<tws::OrderStatus, tws::ErrorMessage>& answer) {
    const auto* error = std::get_if<tws::ErrorMessage>(&answer);
    if (!error) return nullptr;
    // An error with any other code gives nullptr, so the caller treats it as a passing notice and
    // keeps reading until its deadline.
    switch (error->code) {
        case tws::kErrorCancelOrderNotFound:
        case tws::kErrorCancelNotCancellable:
        case tws::kErrorCancelNotCancellableState:
        case tws::kErrorOrderNotFound:
            return error;
        default:
            return nullptr;
    }
}

}  // namespace

IbkrBroker::IbkrBroker(std::shared_ptr<tws::TwsClient> client, std::string account_id,
                       std::chrono::milliseconds cancel_answer_wait, BorrowWaits borrow_waits)
    : client_(std::move(client)),
      account_(std::move(account_id)),
      cancel_answer_wait_(cancel_answer_wait),
      borrow_waits_(borrow_waits) {}

// The lock covers just the copy of the pointer. The caller's copy keeps the client alive for the
// rest of its call, even if disconnect empties the slot meanwhile.
BrokerResult<std::shared_ptr<tws::TwsClient>> IbkrBroker::client() const {
    std::lock_guard lock(client_mutex_);
    if (!client_) return std::unexpected(BrokerError::config("IBKR client disconnected"));
    return client_;
}

std::string IbkrBroker::account_id() const {
    return account_.get().value_or("");
}

BrokerResult<std::string> IbkrBroker::place_order(const OrderTicket& ticket) {
    return text_of(submit_order(ticket));
}

// Builds the same request as submit_order and throws it away, so a ticket is refused here for the
// same reasons, without needing a connection or using up an order id.
BrokerResult<void> IbkrBroker::check_ticket(const OrderTicket& ticket) const {
    auto order = order_request(ticket, account_id());
    if (!order) return std::unexpected(std::move(order.error()));
    return {};
}

BrokerResult<OrderReceipt> IbkrBroker::submit_order(const OrderTicket& ticket) {
    auto order = order_request(ticket, account_id());
    if (!order) return std::unexpected(std::move(order.error()));
    auto client = this->client();
    if (!client) return std::unexpected(std::move(client.error()));

    // The id is drawn only after the ticket and the client have passed, so a refused ticket
    // consumes none.
    const std::int64_t order_id = (*client)->next_order_id();
    auto sent = (*client)->place_order(order_id, tws::stock_contract(ticket.symbol), *order);
    if (!sent)
        return std::unexpected(BrokerError::config("Failed to place order: " + sent.error().text));
    // Success means the order was handed to the client, not that TWS accepted it; what becomes of
    // it arrives later in the order's own status and error messages.
    return OrderReceipt{fmt::format("Order {} submitted", order_id), std::to_string(order_id),
                        std::nullopt, true, std::nullopt};
}

BrokerResult<OrderReceipt> IbkrBroker::submit_close(const Position& position) {
    return submit_order(closing_ticket(position));
}

BrokerResult<std::string> IbkrBroker::cancel_order(const std::string& account_id,
                                                   const std::string& order_id) {
    return text_of(submit_cancel(account_id, order_id));
}

BrokerResult<OrderReceipt> IbkrBroker::submit_cancel(const std::string& /*account_id*/,
                                                     const std::string& order_id) {
    // The id is parsed before the client is asked for, so an unreadable id is reported as such
    // even when disconnected. The account is ignored, since the cancel goes out by order id alone.
    auto id = parse_order_id(order_id);
    if (!id) return std::unexpected(std::move(id.error()));
    auto client = this->client();
    if (!client) return std::unexpected(std::move(client.error()));

    auto answers = (*client)->cancel_order(*id);
    if (!answers) {
        return std::unexpected(
            BrokerError::config("Failed to cancel order: " + answers.error().text));
    }
    // Starts as the unconfirmed outcome. A confirmation overwrites text and status; running out of
    // time returns it as it stands.
    OrderReceipt receipt{fmt::format("Order {} cancel sent; TWS has not confirmed it yet", *id),
                         std::to_string(*id), std::nullopt, true, std::nullopt};
    // Notices and other statuses are skipped; the wait ends on a confirmation, a refusal, the
    // end of the answers (the connection is gone), or the bound.
    const auto deadline = std::chrono::steady_clock::now() + cancel_answer_wait_;
    // One deadline covers the whole wait, so skipped answers do not extend it: with the default
    // 10,000 ms, a notice after 3,000 ms leaves 7,000 ms for the rest.
    while (auto answer = (*answers)->next_until(deadline)) {
        if (confirms_cancel(*answer)) {
            receipt.text = fmt::format("Order {} cancelled", *id);
            receipt.status = "CANCELLED";
            return receipt;
        }
        if (const auto* error = refusal(*answer)) {
            return std::unexpected(BrokerError::config(tws_error_text(error->code, error->text)));
        }
    }
    // The loop ends without an answer in two ways, and the clock tells them apart: time left over
    // means the answers stopped early, which is an error, while a passed deadline is an ordinary
    // timeout.
    if (std::chrono::steady_clock::now() < deadline) {
        return std::unexpected(BrokerError::config(
            fmt::format("Failed to cancel order: the connection to TWS ended before it answered "
                        "the cancel of order {}",
                        *id)));
    }
    // A timeout is not reported as an error, because the cancel was sent and may still take
    // effect.
    return receipt;
}

// Refuses every call, since a position code alone does not give the side and size that
// submit_close takes from a Position.
BrokerResult<std::string> IbkrBroker::close_position(const std::string& /*position_code*/,
                                                     const std::string& symbol) {
    return std::unexpected(
        BrokerError::config(fmt::format("Use close_symbol_position for {} instead", symbol)));
}

BrokerResult<std::vector<SymbolSearchHit>> IbkrBroker::search_symbol(const std::string& text) {
    auto client = this->client();
    if (!client) return std::unexpected(std::move(client.error()));
    auto matches = (*client)->matching_symbols(text);
    if (!matches) {
        return std::unexpected(
            BrokerError::config("Symbol search failed: " + matches.error().text));
    }
    std::vector<SymbolSearchHit> hits;
    hits.reserve(matches->size());
    for (const tws::ContractDescription& match : *matches) hits.push_back(search_hit(match));
    return hits;
}

BrokerResult<Instrument> IbkrBroker::get_instrument_info(const std::string& symbol) {
    auto client = this->client();
    if (!client) return std::unexpected(std::move(client.error()));
    auto details = (*client)->contract_details(tws::stock_contract(symbol));
    // An unknown symbol can show up as TWS's error or as a successful but empty answer. Both get
    // the same message, and ruling out the empty list here is what makes front() valid below.
    const bool unknown_contract =
        (!details && details.error().code == tws::kErrorNoSecurityDefinition) ||
        (details && details->empty());
    if (unknown_contract)
        return std::unexpected(BrokerError::config("No contract found for " + symbol));
    if (!details) {
        return std::unexpected(
            BrokerError::config("Contract details failed: " + details.error().text));
    }
    Instrument instrument = instrument_from_details(details->front());
    // The contract found, routed as orders are.
    tws::Contract quoted = tws::stock_contract(symbol);
    // The contract id ties the borrow request to the very contract whose details fill the
    // instrument; when several match, the first one serves for both.
    quoted.con_id = details->front().contract.con_id;
    // This blocks the caller, by default up to about 5,000 ms for the shortable tick and 250 ms
    // more for the shares. Whatever arrives, the instrument is still returned: nothing from here
    // on turns the lookup into an error.
    const auto ticks = (*client)->shortable(quoted, borrow_waits_.tick, borrow_waits_.shares_grace);
    add_borrow_fields(instrument, ticks, borrow_waits_.tick);
    return instrument;
}

// Takes effect for calls that read account_id() afterwards; a history request already running
// keeps the account it started with.
BrokerResult<void> IbkrBroker::switch_account(const std::string& account_id) {
    account_.set(account_id);
    return {};
}

// The three market data subscriptions report success without sending anything, so callers that
// subscribe as a matter of course do not fail on this broker.
BrokerResult<void> IbkrBroker::subscribe_quotes(const std::vector<std::string>&) {
    return {};
}

BrokerResult<void> IbkrBroker::subscribe_depth(const std::vector<std::string>&,
                                               const std::vector<std::string>&) {
    return {};
}

BrokerResult<void> IbkrBroker::subscribe_time_and_sales(const std::vector<std::string>&,
                                                        const std::vector<std::string>&) {
    return {};
}

BrokerResult<std::vector<Position>> IbkrBroker::fetch_positions() {
    auto client = this->client();
    if (!client) return std::unexpected(std::move(client.error()));
    auto positions = query_positions(**client, account_id());
    if (!positions) {
        return std::unexpected(
            BrokerError::config("Failed to fetch positions: " + positions.error().text));
    }
    return std::move(*positions);
}

BrokerResult<std::vector<Order>> IbkrBroker::fetch_open_orders() {
    auto client = this->client();
    if (!client) return std::unexpected(std::move(client.error()));
    // Unlike the positions query, this one is given no account, so the current account plays no
    // part in the call.
    auto orders = query_open_orders(**client);
    if (!orders) {
        return std::unexpected(
            BrokerError::config("Failed to fetch open orders: " + orders.error().text));
    }
    return std::move(*orders);
}

std::string IbkrBroker::broker_name() const {
    return "ibkr";
}

// Replaces a sender attached earlier, so there is at most one at a time.
void IbkrBroker::attach_events(EventSender events) {
    std::lock_guard lock(events_mutex_);
    events_.emplace(std::move(events));
}

void IbkrBroker::detach_events() {
    std::lock_guard lock(events_mutex_);
    events_.reset();
}

BrokerResult<void> IbkrBroker::request_order_history(std::int64_t from_ms, std::int64_t to_ms) {
    // Copied under the lock so that the slow TWS request runs without it. A detach_events in the
    // meantime empties only the member; the events below still go to this copy.
    std::optional<EventSender> events;
    {
        std::lock_guard lock(events_mutex_);
        events = events_;
    }
    // Checked before TWS is asked, since without a sender the answer would have nowhere to go.
    if (!events) return std::unexpected(BrokerError::config("the event stream is not started"));
    auto client = this->client();
    if (!client) return std::unexpected(std::move(client.error()));

    // The account is read once, and the request, the filtering and both events use this copy.
    // Reading it again later could label one account's orders with another after a switch_account.
    const HistoryRequest request{account_id(), from_ms, to_ms,
                                 gateway_zone((*client)->connection_time())};
    auto answer = (*client)->order_history(request.account);
    if (!answer) {
        return std::unexpected(BrokerError::config("Order history failed: " + answer.error().text));
    }
    const std::int64_t now_ms = epoch_ms(std::chrono::system_clock::now());
    // A range reaching too far back is only noted in the log; the orders that TWS still has are
    // delivered all the same.
    if (auto note = history_range_note(*answer, request, now_ms)) always_line(*note);
    std::vector<Order> orders = history_orders(*answer, request);
    if (!orders.empty()) events->send(event::Orders{request.account, std::move(orders)});
    // Sent even when no order matched, so the receiver can tell an empty history from one still on
    // its way. A failed request returns its error above and sends no end event.
    events->send(event::OrderHistoryEnd{request.account});
    return {};
}

BrokerResult<void> IbkrBroker::issue_short_locate(const std::string&, std::int64_t,
                                                  const std::string&) {
    return std::unexpected(short_locate_refusal());
}

BrokerResult<void> IbkrBroker::accept_short_locate(const std::string&) {
    return std::unexpected(short_locate_refusal());
}

BrokerResult<void> IbkrBroker::decline_short_locate(const std::string&) {
    return std::unexpected(short_locate_refusal());
}

// The flag is set before the slot is emptied, so a thread that finds the client gone because of
// this call also sees shutting_down() as true. A second call finds the slot empty and just logs
// that.
void IbkrBroker::disconnect() {
    narrate_unless_quiet("[ibkr] disconnect: setting shutdown flag");
    shutdown_.store(true);
    detach_events();
    std::shared_ptr<tws::TwsClient> taken;
    {
        std::lock_guard lock(client_mutex_);
        taken = std::move(client_);
        client_.reset();
    }
    // This drops the broker's reference only. Calls and threads holding their own keep the client
    // alive until the last of them lets go.
    if (taken) {
        // Released outside the lock: closing the socket may take a moment.
        taken.reset();
        narrate_unless_quiet("[ibkr] disconnect: client dropped, subscriptions will unblock");
    } else {
        narrate_unless_quiet("[ibkr] disconnect: client already gone");
    }
}

}  // namespace corvdesk::ibkr
