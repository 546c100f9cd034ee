#include "core/ibkr/stream_threads.hpp"

#include <fmt/format.h>

#include <thread>
#include <utility>

#include "core/broker/detached_thread.hpp"
#include "core/diag/diag_log.hpp"
#include "core/diag/quiet.hpp"
#include "core/ibkr/account_mapping.hpp"
#include "core/ibkr/account_queries.hpp"
#include "core/ibkr/order_mapping.hpp"
#include "core/ibkr/order_request.hpp"

namespace corvdesk::ibkr {
namespace {

event::OrderRejection order_error_event(const tws::ErrorMessage& error) {
    return event::OrderRejection{std::to_string(error.id), "",
                                 tws_error_text(error.code, error.text)};
}

void run_order_stream(EventSender sender, std::shared_ptr<tws::OrderUpdates> updates,
                      std::shared_ptr<IbkrBroker> broker, std::chrono::milliseconds idle_pause) {
    OrderTracker tracker;
    while (!broker->shutting_down()) {
        // An error about an order is the broker's answer to it: a rejection, a refused cancel.
        bool receiver_gone = false;
        while (auto error = updates->try_next_error()) {
            receiver_gone = !sender.send(order_error_event(*error));
            if (receiver_gone) break;
        }
        if (receiver_gone) break;
        auto message = updates->try_next();
        if (const std::size_t dropped = updates->take_dropped(); dropped > 0) {
            always_line(
                fmt::format("[ibkr] WARNING: {} order updates were dropped unread (at "
                            "most {} wait to be read)",
                            dropped, tws::kOrderUpdateCapacity));
        }
        if (!message) {
            if (updates->ended() || !sender.receiver_alive()) break;
            std::this_thread::sleep_for(idle_pause);
            continue;
        }
        std::optional<Order> changed = tracker.apply(*message);
        if (!changed) continue;
        if (!sender.send(event::Orders{broker->account_id(), {std::move(*changed)}})) break;
    }
    narrate_unless_quiet("[ibkr] order stream thread exited");
}

// The broker's client, or none once the broker or its client is gone.
std::shared_ptr<tws::TwsClient> client_of(const std::weak_ptr<IbkrBroker>& weak_broker) {
    auto broker = weak_broker.lock();
    if (!broker) return nullptr;
    auto client = broker->client();
    return client ? std::move(*client) : nullptr;
}

// The current account, or none once the broker is gone.
std::optional<std::string> account_of(const std::weak_ptr<IbkrBroker>& weak_broker) {
    auto broker = weak_broker.lock();
    if (!broker) return std::nullopt;
    return broker->account_id();
}

// The P&L subscription follows the current account: a switch cancels the old one (by dropping
// it) and subscribes the new. False when that cannot be done (the thread then ends).
bool follow_account(const std::weak_ptr<IbkrBroker>& weak_broker, const std::string& current,
                    std::string& account, std::unique_ptr<tws::PnlSubscription>& pnl) {
    if (current == account) return true;
    auto client = client_of(weak_broker);
    if (!client) return false;
    pnl.reset();
    auto moved = client->pnl(current, "");
    if (!moved) {
        always_line(fmt::format("[ibkr] could not move the P&L stream to {}: {}", current,
                                moved.error().text));
        return false;
    }
    pnl = std::move(*moved);
    account = current;
    return true;
}

// Holds the broker only weakly: the thread waits on the subscription, which ends when the
// client goes, so it must not be what keeps the client alive. Updates are coalesced: at most one
// summary refresh per `refresh_interval`, so a flood of updates cannot become a flood of
// requests.
void run_pnl_stream(EventSender sender, std::unique_ptr<tws::PnlSubscription> pnl,
                    std::weak_ptr<IbkrBroker> weak_broker, std::string account,
                    StreamTimings timings) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point next_refresh{};
    while (true) {
        const auto current = account_of(weak_broker);
        if (!current || !follow_account(weak_broker, *current, account, pnl)) break;
        auto update = pnl->next_until(Clock::now() + timings.position_tick);
        if (!update) {
            if (pnl->ended() || !sender.receiver_alive()) break;
            continue;
        }
        if (Clock::now() < next_refresh) {
            std::this_thread::sleep_until(next_refresh);
            if (auto later = pnl->next_until(Clock::now())) update = later;
        }
        auto client = client_of(weak_broker);
        if (!client) break;
        auto fetched = query_account_metrics(*client, account);
        next_refresh = Clock::now() + timings.pnl_refresh_interval;
        // A failed refresh still carries the update's own P&L values.
        const std::optional<AccountMetrics> metrics = fetched ? *fetched : std::nullopt;
        if (!sender.send(event::AccountMetrics{overlay_pnl(metrics, *update), account})) break;
    }
    narrate_unless_quiet("[ibkr] P&L stream thread exited");
}

// Says once that the connection is gone, so the stream's silence is not taken for calm.
bool connection_lost(const IbkrBroker& broker) {
    auto client = broker.client();
    if (!client || (*client)->connected()) return false;
    always_line(fmt::format("[ibkr] positions, orders and P&L no longer update: {}",
                            (*client)->end_reason()));
    return true;
}

// One poll of the current account. A failed fetch sends nothing (the fetch wrote its line).
// False once the client is gone or the receiver dropped.
bool poll_positions(const IbkrBroker& broker, EventSender& sender) {
    auto client = broker.client();
    if (!client) return false;
    const std::string account = broker.account_id();
    auto positions = query_positions(**client, account);
    if (!positions) return true;
    return sender.send(event::Positions{account, std::move(*positions)});
}

// Whatever ends the position thread, its end or an exception caught at the thread's edge, the
// broker's copy of the sender must not keep the receiver waiting: the stream is over.
class DetachEventsOnExit {
  public:
    explicit DetachEventsOnExit(IbkrBroker& broker) : broker_(broker) {}
    DetachEventsOnExit(const DetachEventsOnExit&) = delete;
    DetachEventsOnExit& operator=(const DetachEventsOnExit&) = delete;
    ~DetachEventsOnExit() { broker_.detach_events(); }

  private:
    IbkrBroker& broker_;
};

void run_positions(EventSender sender, StreamParts parts, StreamTimings timings) {
    const std::shared_ptr<IbkrBroker>& broker = parts.broker;
    const DetachEventsOnExit detach_on_exit(*broker);
    start_detached_thread("[ibkr]", "order stream",
                          [sender, updates = std::move(parts.order_updates), broker,
                           pause = timings.order_idle_pause]() mutable {
                              run_order_stream(std::move(sender), std::move(updates),
                                               std::move(broker), pause);
                          });
    start_detached_thread("[ibkr]", "P&L",
                          [sender, pnl = std::move(parts.pnl), weak = std::weak_ptr(broker),
                           account = broker->account_id(), timings]() mutable {
                              run_pnl_stream(std::move(sender), std::move(pnl), std::move(weak),
                                             std::move(account), timings);
                          });

    int ticks = 0;
    while (true) {
        if (broker->shutting_down() || !sender.receiver_alive() || connection_lost(*broker)) break;
        if (ticks < timings.position_ticks_per_poll) {
            std::this_thread::sleep_for(timings.position_tick);
            ++ticks;
            continue;
        }
        if (!poll_positions(*broker, sender)) break;
        ticks = 0;
    }
    narrate_unless_quiet("[ibkr] position polling thread exited");
}

}  // namespace

EventReceiver start_stream_threads(StreamParts parts, const StreamTimings& timings) {
    auto [sender, receiver] = make_channel<BrokerEvent>();
    parts.broker->attach_events(sender);
    start_detached_thread(
        "[ibkr]", "position polling",
        [sender = std::move(sender), parts = std::move(parts), timings]() mutable {
            run_positions(std::move(sender), std::move(parts), timings);
        });
    return std::move(receiver);
}

}  // namespace corvdesk::ibkr
