// A Broker for driving the commands in-process: it records the calls it gets, answers with
// scripted results, and pushes scripted events through a real channel once a request is sent.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/broker/broker.hpp"

namespace corvdesk::testing {

// A test sets the result fields, runs a command and then reads calls to see what was requested and
// in which order. Events flow once make_outcome's start_stream has stored a sender: a successful
// history, locate or order request then pushes the scripted answer into that channel.
class FakeBroker : public Broker {
  public:
    // Holds the method name and its arguments separated by spaces, in call order. Subscriptions,
    // fetches, ticket checks and the methods that return unused() leave no entry.
    std::vector<std::string> calls;

    // A value-initialised result of this type means success, so a test sets just the failures it
    // needs.
    BrokerResult<void> switch_result{};
    BrokerResult<void> history_result{};
    BrokerResult<void> locate_result{};
    BrokerResult<void> accept_result{};
    BrokerResult<void> decline_result{};
    // Looked up by the exact text passed in, without trimming or case folding.
    std::map<std::string, BrokerResult<std::vector<SymbolSearchHit>>> search_results;
    std::map<std::string, BrokerResult<Instrument>> instrument_results;
    BrokerResult<void> ticket_check{};
    BrokerResult<OrderReceipt> submit_result = OrderReceipt{
        .text = "placed", .order_id = "1", .client_order_id = {}, .answered = true, .status = {}};

    // Sent once the request (order history or locate) has been made.
    std::vector<BrokerEvent> answer;
    // After the answer, the sending side goes away (the stream ended).
    bool end_stream_after_answer = false;

    // Empty until start_stream succeeds; while it is empty, requests succeed but send nothing.
    std::optional<EventSender> sender;

    BrokerResult<std::string> place_order(const OrderTicket&) override { return unused(); }
    BrokerResult<std::string> cancel_order(const std::string&, const std::string&) override {
        return unused();
    }
    BrokerResult<std::string> close_position(const std::string&, const std::string&) override {
        return unused();
    }
    BrokerResult<std::vector<SymbolSearchHit>> search_symbol(const std::string& text) override {
        calls.push_back("search_symbol " + text);
        auto found = search_results.find(text);
        // An unscripted search is a success with no hits, so a test of the error path has to store
        // an error for that text.
        if (found == search_results.end()) return std::vector<SymbolSearchHit>{};
        return found->second;
    }
    BrokerResult<Instrument> get_instrument_info(const std::string& symbol) override {
        calls.push_back("get_instrument_info " + symbol);
        auto found = instrument_results.find(symbol);
        // An unscripted symbol is an error here, unlike in search_symbol.
        if (found == instrument_results.end()) {
            return std::unexpected(BrokerError::http("no such instrument"));
        }
        return found->second;
    }
    BrokerResult<void> switch_account(const std::string& account_id) override {
        calls.push_back("switch_account " + account_id);
        return switch_result;
    }
    BrokerResult<void> subscribe_quotes(const std::vector<std::string>&) override { return {}; }
    BrokerResult<void> subscribe_depth(const std::vector<std::string>&,
                                       const std::vector<std::string>&) override {
        return {};
    }
    BrokerResult<void> subscribe_time_and_sales(const std::vector<std::string>&,
                                                const std::vector<std::string>&) override {
        return {};
    }
    BrokerResult<std::vector<Position>> fetch_positions() override {
        return std::vector<Position>{};
    }
    BrokerResult<std::vector<Order>> fetch_open_orders() override { return std::vector<Order>{}; }
    std::string broker_name() const override { return "fake"; }
    BrokerResult<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) override {
        calls.push_back("request_order_history " + std::to_string(from_ms) + " " +
                        std::to_string(to_ms));
        // The events are queued before the request returns, so they are already waiting when the
        // command starts to read. A failed request sends none.
        if (history_result) send_answer();
        return history_result;
    }
    BrokerResult<void> issue_short_locate(const std::string& symbol, std::int64_t quantity,
                                          const std::string& destination) override {
        calls.push_back("issue_short_locate " + symbol + " " + std::to_string(quantity) + " " +
                        destination);
        if (locate_result) send_answer();
        return locate_result;
    }
    BrokerResult<void> accept_short_locate(const std::string& locate_id) override {
        calls.push_back("accept_short_locate " + locate_id);
        return accept_result;
    }
    BrokerResult<void> decline_short_locate(const std::string& locate_id) override {
        calls.push_back("decline_short_locate " + locate_id);
        return decline_result;
    }
    void disconnect() override { calls.push_back("disconnect"); }
    // Records the ticket in checked and not in calls, so a test can tell a ticket that was merely
    // checked from one that was submitted.
    BrokerResult<void> check_ticket(const OrderTicket& ticket) const override {
        checked.push_back(ticket);
        return ticket_check;
    }
    BrokerResult<OrderReceipt> submit_order(const OrderTicket& ticket) override {
        // A market buy could appear as "submit_order BUY AAPL MARKET DAY". Quantity and price are
        // left out, so a test that cares about them has to look at checked.
        calls.push_back("submit_order " + ticket.side + " " + ticket.symbol + " " +
                        ticket.order_type + " " + ticket.time_in_force);
        // Placing an order also triggers the scripted answer, in the same way as the history and
        // locate requests.
        if (submit_result) send_answer();
        return submit_result;
    }
    // Mutable because check_ticket is const and still has to record its argument.
    mutable std::vector<OrderTicket> checked;

  private:
    // Gives an error instead of a made-up success, so a command that strays into one of these
    // methods is noticed.
    static BrokerResult<std::string> unused() {
        return std::unexpected(BrokerError::config("not used by the commands"));
    }
    void send_answer() {
        // Without a stream the answer is kept, not dropped, and can still go out with a later
        // request.
        if (!sender) return;
        for (BrokerEvent& e : answer) sender->send(std::move(e));
        // The events were moved from, so they must not be sent again; a second request finds an
        // empty list.
        answer.clear();
        // Destroying the sender closes this side of the channel. Events already queued come first,
        // and later requests return early above.
        if (end_stream_after_answer) sender.reset();
    }
};

// An outcome whose start_stream opens a real channel; `waiting` is queued before the command
// gets the receiver (what arrived before its request). A set `start_error` makes it fail.
inline ConnectOutcome make_outcome(const std::shared_ptr<FakeBroker>& broker,
                                   AccountState state = {}, std::vector<BrokerEvent> waiting = {},
                                   std::optional<BrokerError> start_error = std::nullopt) {
    ConnectOutcome outcome;
    outcome.state = std::move(state);
    outcome.broker = broker;
    // The lambda shares ownership of the broker, so the broker lives as long as the outcome does.
    // It is mutable because it moves the waiting events out, which means one call uses them up.
    outcome.start_stream = [broker, waiting = std::move(waiting),
                            start_error]() mutable -> BrokerResult<EventReceiver> {
        // Recorded before the error check, so a failed start also appears in calls.
        broker->calls.push_back("start_stream");
        if (start_error) return std::unexpected(*start_error);
        auto [tx, rx] = make_channel<BrokerEvent>();
        // Queued before the sender is stored, so these events come ahead of whatever a request
        // sends later.
        for (BrokerEvent& e : waiting) tx.send(std::move(e));
        broker->sender.emplace(std::move(tx));
        // A structured binding is not moved implicitly on return, so the move is written out.
        return std::move(rx);
    };
    return outcome;
}

}  // namespace corvdesk::testing
