/*
 * Reads the broker login from a credential store, username first and then password, and turns a
 * store failure into a broker config error. The first failure ends the call, so a pair is returned
 * only when both reads succeed.
 */
#include "core/credentials/load_credentials.hpp"

#include <fmt/format.h>

namespace corvdesk {
namespace {

const char* hint_for(CredentialError::Kind kind) {
    switch (kind) {
        case CredentialError::Kind::NoEntry:
            return "No credentials saved. Open Settings and enter your broker username/password.";
        case CredentialError::Kind::NoBackend:
            return "No keyring backend available. Make sure your system keyring service (for "
                   "example GNOME Keyring or KWallet) is running.";
        case CredentialError::Kind::Other:
            // Leaves the switch for the general hint at the end.
            break;
    }
    return "Check that your OS keyring service is running.";
}

}  // namespace

BrokerResult<std::pair<std::string, std::string>> load_credentials(CredentialStore& store) {
    auto username = store.read(kUsernameEntry);
    if (!username) {
        // For a NoEntry failure the user sees the store's description, a dash and the advice to
        // open Settings.
        return std::unexpected(BrokerError::config(
            fmt::format("Failed to load credentials: {} \u2014 {}", username.error().description(),
                        hint_for(username.error().kind))));
    }
    auto password = store.read(kPasswordEntry);
    if (!password) {
        // Unlike the username failure, this message carries no hint.
        return std::unexpected(BrokerError::config(fmt::format(
            "Failed to load password from keyring: {}", password.error().description())));
    }
    return std::pair{std::move(*username), std::move(*password)};
}

BrokerResult<std::pair<std::string, std::string>> load_credentials() {
    return load_credentials(platform_credential_store());
}

}  // namespace corvdesk
