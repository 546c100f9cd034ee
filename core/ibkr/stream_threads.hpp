// The IBKR event stream: a position thread (every positions of the current account, every ten
// seconds), which starts an order stream thread (one order per event, as orders change) and a
// P&L thread (account metrics on every P&L update). All three send into one channel.
#pragma once

#include <memory>

#include "core/broker/broker.hpp"
#include "core/ibkr/ibkr_broker.hpp"
#include "core/ibkr/ibkr_timings.hpp"
#include "core/ibkr/tws/tws_client.hpp"

namespace corvdesk::ibkr {

struct StreamParts {
    std::shared_ptr<IbkrBroker> broker;
    std::shared_ptr<tws::OrderUpdates> order_updates;
    std::unique_ptr<tws::PnlSubscription> pnl;
};

// Starts the detached position thread and hands back the receiving end. Each thread ends on
// its own: after disconnect (shutdown flag, or its subscription ends), or once the receiver is
// dropped (the position and order threads check between waits, the P&L thread at its next send).
EventReceiver start_stream_threads(StreamParts parts, const StreamTimings& timings = {});

}  // namespace corvdesk::ibkr
