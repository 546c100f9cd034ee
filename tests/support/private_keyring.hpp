// Tests that need a real Secret Service run inside a private one: the test case starts itself
// again as a child process under scripts/with-keyring.sh (its own D-Bus session and an empty,
// unlocked gnome-keyring), so cases never share a keyring and never touch the user's.
//
//   TEST(Suite, Case) {
//       if (!inside_private_keyring()) return rerun_in_private_keyring();
//       ... the test proper ...
//   }
#pragma once

#include <chrono>

namespace corvdesk::test {

inline constexpr std::chrono::milliseconds kPrivateKeyringTimeout{120'000};

bool inside_private_keyring();

// Runs the current test case in the child and records a failure (with the child's output) unless
// it ran and passed there.
void rerun_in_private_keyring(std::chrono::milliseconds timeout = kPrivateKeyringTimeout);

}  // namespace corvdesk::test
