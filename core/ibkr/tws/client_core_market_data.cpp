// The shortable ticks of one contract: a streaming market data request with generic tick 236,
// read until its two ticks are in (or the wait ends), then cancelled.
#include <algorithm>

#include "core/ibkr/tws/client_core.hpp"
#include "core/ibkr/tws/encoder.hpp"
#include "core/ibkr/tws/error_codes.hpp"

namespace corvdesk::ibkr::tws {

void ClientCore::on_message(TickGeneric& m) {
    if (m.tick_type != kTickShortable) return;
    if (auto it = market_data_.find(m.request_id); it != market_data_.end()) {
        it->second->ticks.level = m.value;
    }
}

void ClientCore::on_message(TickSize& m) {
    if (m.tick_type != kTickShortableShares) return;
    if (auto it = market_data_.find(m.request_id); it != market_data_.end()) {
        it->second->ticks.shares = m.size;
    }
}

bool ClientCore::market_data_error(const ErrorMessage& m) {
    auto it = market_data_.find(m.id);
    if (it == market_data_.end()) return false;
    if (!is_market_data_notice(m.code) && !it->second->error) {
        it->second->error = TwsError{m.text, m.code};
    }
    return true;
}

TwsResult<ShortableTicks> ClientCore::shortable(const Contract& contract,
                                                std::chrono::milliseconds wait,
                                                std::chrono::milliseconds shares_grace) {
    const std::int64_t id = take_request_id();
    auto request = encode_req_mkt_data(id, contract, "236");
    if (!request) return std::unexpected(TwsError{"market data: " + request.error(), {}});
    auto slot = std::make_shared<MarketDataSlot>();
    {
        std::lock_guard lock(mutex_);
        if (closed_) return std::unexpected(closed_error_locked());
        market_data_[id] = slot;
    }
    const auto forget = [&] {
        std::lock_guard lock(mutex_);
        market_data_.erase(id);
    };
    // A setting of the connection for the requests after it: delayed data where the account
    // has no live subscription, live data where it has one.
    if (auto sent = send(encode_req_market_data_type(kMarketDataDelayed)); !sent) {
        forget();
        return std::unexpected(sent.error());
    }
    if (auto sent = send(std::move(*request)); !sent) {
        forget();
        return std::unexpected(sent.error());
    }

    const auto deadline = Clock::now() + wait;
    std::unique_lock lock(mutex_);
    const auto ended = [&] { return slot->error || closed_; };
    changed_.wait_until(lock, deadline,
                        [&] { return ended() || (slot->ticks.level && slot->ticks.shares); });
    if (!ended() && slot->ticks.level && !slot->ticks.shares) {
        changed_.wait_until(lock, std::min(deadline, Clock::now() + shares_grace),
                            [&] { return ended() || slot->ticks.shares.has_value(); });
    }
    market_data_.erase(id);
    const bool refused = slot->error.has_value();
    const bool closed = closed_;
    lock.unlock();

    if (closed) {
        std::lock_guard relock(mutex_);
        return std::unexpected(closed_error_locked());
    }
    if (refused) return std::unexpected(*slot->error);
    // A subscription holds one of the account's market data lines until it is cancelled.
    (void)send(encode_cancel_mkt_data(id));
    return slot->ticks;
}

}  // namespace corvdesk::ibkr::tws
