// The fixed waits of the IBKR connector, as one value so that tests can shorten them.
// connect(config) always uses these defaults.
#pragma once

#include <chrono>

#include "core/ibkr/tws/tws_client.hpp"

namespace corvdesk::ibkr {

// The position thread sleeps in ticks so that a shutdown is noticed within one tick, and polls
// the positions once every kPositionPollTicks ticks (ten seconds).
inline constexpr std::chrono::milliseconds kPositionPollTick{1'000};
inline constexpr int kPositionPollTicks = 10;
// The order update subscription is read without waiting; this is the pause when it is empty.
inline constexpr std::chrono::milliseconds kOrderStreamIdlePause{100};
// TWS answers a refused cancel with a notice and nothing after it, so the wait needs a bound.
inline constexpr std::chrono::milliseconds kCancelAnswerWait{10'000};

// The whole connect (handshake, accounts and the first snapshot) ends within this, however
// slowly each answer comes.
inline constexpr std::chrono::milliseconds kConnectBound{45'000};
// The P&L thread refreshes the account summary at most this often; updates in between are
// coalesced into the next refresh.
inline constexpr std::chrono::milliseconds kPnlRefreshInterval{1'000};

// How long lookup waits for the shortable tick of its market data request; once it is in, the
// shares tick (which comes with it in practice) gets a little longer.
inline constexpr std::chrono::milliseconds kShortableTickWait{5'000};
inline constexpr std::chrono::milliseconds kShortableSharesGrace{250};

struct BorrowWaits {
    std::chrono::milliseconds tick = kShortableTickWait;
    std::chrono::milliseconds shares_grace = kShortableSharesGrace;
};

struct StreamTimings {
    std::chrono::milliseconds position_tick = kPositionPollTick;
    int position_ticks_per_poll = kPositionPollTicks;
    std::chrono::milliseconds order_idle_pause = kOrderStreamIdlePause;
    std::chrono::milliseconds pnl_refresh_interval = kPnlRefreshInterval;
};

struct IbkrTimings {
    tws::ConnectOptions client{};  // handshake and per-request waits of the TWS client
    StreamTimings stream{};
    std::chrono::milliseconds cancel_answer_wait = kCancelAnswerWait;
    std::chrono::milliseconds connect_bound = kConnectBound;
    BorrowWaits borrow{};
};

}  // namespace corvdesk::ibkr
