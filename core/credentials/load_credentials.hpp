// Reading the broker login for a connect.
#pragma once

#include <string>
#include <utility>

#include "core/broker/broker_error.hpp"
#include "core/credentials/credential_store.hpp"

namespace corvdesk {

// (user name, password) from the store, or a ConfigError telling the user what to do.
BrokerResult<std::pair<std::string, std::string>> load_credentials(CredentialStore& store);
// The same with the platform's store.
BrokerResult<std::pair<std::string, std::string>> load_credentials();

}  // namespace corvdesk
