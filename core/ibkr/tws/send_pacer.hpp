// Spaces what we send so that no window of `window` holds more than `limit` sends: the first
// `limit` go at once, each later one waits for the slot the oldest of them frees.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>

namespace corvdesk::ibkr::tws {

class SendPacer {
  public:
    using Clock = std::chrono::steady_clock;

    SendPacer(std::size_t limit, Clock::duration window);

    // Takes the next slot and returns when it is: `now` or later. Callers wait until then.
    Clock::time_point take_slot(Clock::time_point now);
    // Takes the next slot and sleeps until it.
    void wait_for_slot();

  private:
    std::mutex mutex_;
    std::size_t limit_;
    Clock::duration window_;
    std::deque<Clock::time_point> recent_;  // the last `limit_` slots, oldest first
};

}  // namespace corvdesk::ibkr::tws
