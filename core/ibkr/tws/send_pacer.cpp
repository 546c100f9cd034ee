/*
 * Books send times from the recent slots in recent_. wait_for_slot() sleeps after take_slot() has
 * released the mutex, so other senders can book meanwhile.
 */
#include "core/ibkr/tws/send_pacer.hpp"

#include <algorithm>
#include <thread>

namespace corvdesk::ibkr::tws {

// At least 1, so that front() has a slot to read.
SendPacer::SendPacer(std::size_t limit, Clock::duration window)
    : limit_(std::max<std::size_t>(limit, 1)), window_(window) {}

SendPacer::Clock::time_point SendPacer::take_slot(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Clock::time_point slot = now;
    if (recent_.size() >= limit_) {
        // With limit 2 and a 1 s window, three calls at 0 s get 0, 0 and 1 s.
        slot = std::max(now, recent_.front() + window_);
        recent_.pop_front();
    }
    recent_.push_back(slot);
    return slot;
}

void SendPacer::wait_for_slot() {
    const auto now = Clock::now();
    const auto slot = take_slot(now);
    if (slot > now) std::this_thread::sleep_until(slot);
}

}  // namespace corvdesk::ibkr::tws
