// The IBKR implementation of Broker: orders and contracts through the TWS client, refusals for
// what IBKR does not offer here. Shared with the background threads, which read its client slot,
// current account and shutdown flag.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/broker/broker.hpp"
#include "core/broker/current_account.hpp"
#include "core/ibkr/ibkr_timings.hpp"
#include "core/ibkr/tws/tws_client.hpp"

namespace corvdesk::ibkr {

class IbkrBroker final : public Broker {
  public:
    IbkrBroker(std::shared_ptr<tws::TwsClient> client, std::string account_id,
               std::chrono::milliseconds cancel_answer_wait = kCancelAnswerWait,
               BorrowWaits borrow_waits = {});

    BrokerResult<std::string> place_order(const OrderTicket& ticket) override;
    // Waits for TWS to confirm, at most the cancel answer wait: "Order {} cancelled" on its
    // confirmation, an error with TWS's code and text when it refuses (or the connection ends),
    // and a text saying it is unconfirmed when the wait runs out.
    BrokerResult<std::string> cancel_order(const std::string& account_id,
                                           const std::string& order_id) override;
    BrokerResult<std::string> close_position(const std::string& position_code,
                                             const std::string& symbol) override;
    BrokerResult<std::vector<SymbolSearchHit>> search_symbol(const std::string& text) override;
    // Contract details, and the borrow status from the shortable ticks of market data.
    BrokerResult<Instrument> get_instrument_info(const std::string& symbol) override;
    // No check against the managed accounts and no request: the id simply becomes current.
    BrokerResult<void> switch_account(const std::string& account_id) override;
    BrokerResult<void> subscribe_quotes(const std::vector<std::string>& symbols) override;
    BrokerResult<void> subscribe_depth(const std::vector<std::string>& add,
                                       const std::vector<std::string>& remove) override;
    BrokerResult<void> subscribe_time_and_sales(const std::vector<std::string>& add,
                                                const std::vector<std::string>& remove) override;
    BrokerResult<std::vector<Position>> fetch_positions() override;
    BrokerResult<std::vector<Order>> fetch_open_orders() override;
    std::string broker_name() const override;
    // Fetches the executions and completed orders TWS keeps and sends the orders of the range
    // as one Orders event (none when there are none), then OrderHistoryEnd, into the stream
    // (which must have been started). A range starting before what TWS keeps gets a note.
    BrokerResult<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) override;
    BrokerResult<void> issue_short_locate(const std::string& symbol, std::int64_t quantity,
                                          const std::string& destination) override;
    BrokerResult<void> accept_short_locate(const std::string& locate_id) override;
    BrokerResult<void> decline_short_locate(const std::string& locate_id) override;
    // Sets the shutdown flag and drops the broker's client; the subscriptions end once the last
    // reference to the client is gone.
    void disconnect() override;
    // The checks of place_order that come before TWS is contacted.
    BrokerResult<void> check_ticket(const OrderTicket& ticket) const override;
    // The receipt carries the order id, which the order's statuses and errors name.
    BrokerResult<OrderReceipt> submit_order(const OrderTicket& ticket) override;
    // TWS closes nothing by position code: an opposite market order for the full size.
    BrokerResult<OrderReceipt> submit_close(const Position& position) override;
    // cancel_order, with the status "CANCELLED" once TWS confirmed it.
    BrokerResult<OrderReceipt> submit_cancel(const std::string& account_id,
                                             const std::string& order_id) override;

    // A reference of the caller's own, or "IBKR client disconnected" after disconnect.
    BrokerResult<std::shared_ptr<tws::TwsClient>> client() const;
    std::string account_id() const;
    bool shutting_down() const { return shutdown_.load(); }
    // The stream's channel, for the events that answer requests (order history). Dropped by
    // disconnect and when the stream's threads end (a lost connection), so that the receiver
    // sees the stream end.
    void attach_events(EventSender events);
    void detach_events();

  private:
    std::atomic<bool> shutdown_{false};
    mutable std::mutex client_mutex_;
    std::shared_ptr<tws::TwsClient> client_;
    CurrentAccount account_;  // always set: the connect chose one of the managed accounts
    std::chrono::milliseconds cancel_answer_wait_;
    BorrowWaits borrow_waits_;
    mutable std::mutex events_mutex_;
    std::optional<EventSender> events_;
};

}  // namespace corvdesk::ibkr
