/*
 * Runs the countdown on one background thread, started only on a terminal. The owner's calls
 * change the deadline or the stop flag under the mutex and then notify, which wakes the thread to
 * redraw or finish.
 */
#include "core/diag/countdown.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/diag/stderr_write.hpp"

namespace corvdesk {

Countdown::Countdown(std::string label, Clock::time_point deadline)
    : label_(std::move(label)), deadline_(deadline) {
    if (stderr_is_terminal()) ticker_ = std::thread([this] { tick(); });
}

Countdown::~Countdown() {
    if (!ticker_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Joined before the line is cleared, or a last redraw could bring it back.
    ticker_.join();
    set_stderr_status({});
}

void Countdown::set_deadline(Clock::time_point deadline) {
    {
        std::lock_guard lock(mutex_);
        deadline_ = deadline;
    }
    changed_.notify_all();
}

// Redraws on every whole second left, and at once when the deadline moves.
void Countdown::tick() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto left = deadline_ - Clock::now();
        // Rounded up: with 26.3 s left it shows 27, and the next wake is at deadline minus 26 s,
        // 0.3 s away.
        const auto seconds =
            std::max<long long>(0, std::chrono::ceil<std::chrono::seconds>(left).count());
        set_stderr_status(fmt::format("{}... {} s", label_, seconds));
        // The moment the shown number is due to drop by one.
        const auto next = deadline_ - std::chrono::seconds(std::max<long long>(seconds - 1, 0));
        const auto deadline = deadline_;
        const auto moved_or_stopping = [&] { return stopping_ || deadline_ != deadline; };
        if (seconds > 0) {
            changed_.wait_until(lock, next, moved_or_stopping);
        } else {
            // At zero nothing is left to count, so only a new deadline or the stop wakes it.
            changed_.wait(lock, moved_or_stopping);
        }
    }
}

}  // namespace corvdesk
