// A countdown on a terminal while a command waits out one of its windows: one line on standard
// error that updates itself every second ("Waiting for the locate quote... 27 s") and is cleared
// when the wait ends. When standard error is not a terminal it writes nothing at all, so piped
// and logged output stay as they are.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace corvdesk {

class Countdown {
  public:
    using Clock = std::chrono::steady_clock;

    // Shows "<label>... <seconds left> s" until `deadline` or until this goes.
    Countdown(std::string label, Clock::time_point deadline);
    ~Countdown();  // stops the ticking and clears the line
    Countdown(const Countdown&) = delete;
    Countdown& operator=(const Countdown&) = delete;

    // The window moved (the initial collection is cut short once the account list is in).
    void set_deadline(Clock::time_point deadline);

  private:
    void tick();

    const std::string label_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Clock::time_point deadline_;
    bool stopping_ = false;
    std::thread ticker_;  // only on a terminal
};

}  // namespace corvdesk
