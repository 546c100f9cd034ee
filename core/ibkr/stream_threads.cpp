#include "core/ibkr/stream_threads.hpp"

#include <fmt/format.h>

#include <system_error>
#include <thread>
#include <utility>

#include "core/diag/diag_log.hpp"
#include "core/diag/quiet.hpp"
#include "core/ibkr/account_mapping.hpp"
#include "core/ibkr/account_queries.hpp"
#include "core/ibkr/order_mapping.hpp"

namespace corvdesk::ibkr {
namespace {

// A thread that cannot be started leaves its senders unused; the receiver then sees the stream
// end instead of the program failing.
template <class Body>
void start_detached(const char* name, Body body) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& error) {
        direct_line(fmt::format("[ibkr] could not start the {} thread: {}", name, error.what()));
    }
}

void run_order_stream(EventSender sender, std::shared_ptr<tws::OrderUpdates> updates,
                      std::shared_ptr<IbkrBroker> broker, std::chrono::milliseconds idle_pause) {
    OrderTracker tracker;
    while (!broker->shutting_down()) {
        auto message = updates->try_next();
        if (!message) {
            if (updates->ended() || !sender.receiver_alive()) break;
            std::this_thread::sleep_for(idle_pause);
            continue;
        }
        std::optional<Order> changed = tracker.take(*message);
        if (!changed) continue;
        if (!sender.send(event::Orders{broker->account_id(), {std::move(*changed)}})) break;
    }
    narrate("[ibkr] order stream thread exited");
}

// The broker's client, or none once the broker or its client is gone.
std::shared_ptr<tws::TwsClient> client_of(const std::weak_ptr<IbkrBroker>& weak_broker) {
    auto broker = weak_broker.lock();
    if (!broker) return nullptr;
    auto client = broker->client();
    return client ? std::move(*client) : nullptr;
}

// Holds the broker only weakly: the thread waits on the subscription, which ends when the
// client goes, so it must not be what keeps the client alive.
void run_pnl_stream(EventSender sender, std::unique_ptr<tws::PnlSubscription> pnl,
                    std::weak_ptr<IbkrBroker> weak_broker, std::string account) {
    while (auto update = pnl->next()) {
        std::optional<AccountMetrics> fetched;
        if (auto client = client_of(weak_broker)) {
            fetched = query_account_metrics(*client, account);
        } else {
            break;
        }
        if (!sender.send(event::AccountMetrics{overlay_pnl(fetched, *update), account})) break;
    }
    narrate("[ibkr] P&L stream thread exited");
}

// One complete poll of the current account; none once the client is gone. The client is
// released before the thread sleeps again.
std::optional<event::Positions> poll_positions(const IbkrBroker& broker) {
    auto client = broker.client();
    if (!client) return std::nullopt;
    const std::string account = broker.account_id();
    return event::Positions{account, query_positions(**client, account)};
}

void run_positions(EventSender sender, StreamParts parts, StreamTimings timings) {
    const std::shared_ptr<IbkrBroker>& broker = parts.broker;
    start_detached("order stream", [sender, updates = std::move(parts.order_updates), broker,
                                    pause = timings.order_idle_pause]() mutable {
        run_order_stream(std::move(sender), std::move(updates), std::move(broker), pause);
    });
    start_detached("P&L", [sender, pnl = std::move(parts.pnl), weak = std::weak_ptr(broker),
                           account = broker->account_id()]() mutable {
        run_pnl_stream(std::move(sender), std::move(pnl), std::move(weak), std::move(account));
    });

    int ticks = 0;
    while (true) {
        if (ticks < timings.position_ticks_per_poll) {
            if (broker->shutting_down() || !sender.receiver_alive()) break;
            std::this_thread::sleep_for(timings.position_tick);
            ++ticks;
            continue;
        }
        auto positions = poll_positions(*broker);
        if (!positions || !sender.send(std::move(*positions))) break;
        ticks = 0;
    }
    narrate("[ibkr] position polling thread exited");
}

}  // namespace

EventReceiver start_stream_threads(StreamParts parts, const StreamTimings& timings) {
    auto [sender, receiver] = make_channel<BrokerEvent>();
    start_detached("position polling",
                   [sender = std::move(sender), parts = std::move(parts), timings]() mutable {
                       run_positions(std::move(sender), std::move(parts), timings);
                   });
    return std::move(receiver);
}

}  // namespace corvdesk::ibkr
