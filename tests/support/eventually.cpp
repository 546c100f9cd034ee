/*
 * Polls a condition at a fixed interval against the steady clock, so changes to the system time
 * cannot stretch or cut the wait.
 */
#include "support/eventually.hpp"

#include <thread>

namespace corvdesk::test {

bool eventually(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(kPollInterval);
    }
    // A last look catches a condition that came true during the final sleep.
    return predicate();
}

}  // namespace corvdesk::test
