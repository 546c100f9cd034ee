// Waiting in a test for something another thread or process makes true: the one poll loop.
#pragma once

#include <chrono>
#include <functional>

namespace corvdesk::test {

// How long `eventually` sleeps between two looks.
inline constexpr std::chrono::milliseconds kPollInterval{10};

// Asks `predicate` until it holds or `timeout` has passed (it is asked at least once, and once
// more at the end); returns its last answer.
bool eventually(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

}  // namespace corvdesk::test
