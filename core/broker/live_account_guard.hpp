// The live-account guard both connects apply once the current account is known.
#pragma once

#include "core/broker/broker_error.hpp"
#include "core/state/account_state.hpp"

namespace corvdesk {

// Unless `allow_live` (the configuration's `allow_live`), refuses an account that is not known
// to be a paper account; with no current account at all, the account id is "unknown" and the
// paper flag absent.
BrokerResult<void> live_account_guard(const AccountState& state, bool allow_live);

}  // namespace corvdesk
