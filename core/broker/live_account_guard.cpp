/*
 * Passes a connect when live trading is allowed or the account is marked as paper.
 */
#include "core/broker/live_account_guard.hpp"

namespace corvdesk {

BrokerResult<void> live_account_guard(const AccountState& state, bool allow_live) {
    if (allow_live) return {};
    if (!state.current_account) {
        return std::unexpected(BrokerError::live_account_guard("unknown", std::nullopt));
    }
    const AccountInfo& account = *state.current_account;
    // An absent flag is not equal to true, so it is refused like false.
    if (account.paper_money == true) return {};
    return std::unexpected(BrokerError::live_account_guard(account.id, account.paper_money));
}

}  // namespace corvdesk
