/*
 * Runs load_credentials() against an in-memory store and checks the pair it returns or the exact
 * text of its error. Each table row fills the store, may make the username read fail, and gives
 * the message expected. A separate test makes the password read fail and checks that the message
 * does not quote the username.
 */
#include <gtest/gtest.h>

#include "core/credentials/load_credentials.hpp"
#include "core/credentials/memory_credential_store.hpp"

namespace corvdesk {
namespace {

using Kind = CredentialError::Kind;

// Built from the error type itself, so the expected messages below follow its wording when that
// changes.
const std::string kNoEntry = CredentialError{Kind::NoEntry, {}}.description();

// An unset optional leaves the entry out of the store, which differs from an empty string: the row
// with two empty strings stores both and expects both back.
struct LoadCase {
    const char* name;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<CredentialError> username_failure;
    std::string expected_error;  // empty: success
};

class LoadCredentials : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadCredentials, GivesThePairOrAConfigErrorWithAHint) {
    const LoadCase& c = GetParam();
    MemoryCredentialStore store;
    if (c.username) {
        ASSERT_TRUE(store.store("username", *c.username));
    }
    if (c.password) {
        ASSERT_TRUE(store.store("password", *c.password));
    }
    // The message prefix tells the two reads apart: a username failure gives "Failed to load
    // credentials", a password failure "Failed to load password from keyring".
    if (c.username_failure) store.fail_read("username", *c.username_failure);

    auto result = load_credentials(store);
    // A row that expects success must set both values, since they are dereferenced here.
    if (c.expected_error.empty()) {
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->first, *c.username);
        EXPECT_EQ(result->second, *c.password);
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, BrokerError::Kind::ConfigError);
        EXPECT_EQ(result.error().message, c.expected_error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadCredentials,
    ::testing::Values(
        LoadCase{"Both", "trader", "secret", {}, ""},
        LoadCase{"EmptySecretsAreReturnedAsThey Are", "", "", {}, ""},
        LoadCase{"EmptyStore",
                 {},
                 {},
                 {},
                 "Failed to load credentials: " + kNoEntry +
                     " \u2014 No credentials saved. Open Settings and enter your broker "
                     "username/password."},
        LoadCase{"NoBackend",
                 {},
                 {},
                 CredentialError{Kind::NoBackend, "no bus"},
                 "Failed to load credentials: No credential store is available: no bus \u2014 No "
                 "keyring backend available. Make sure your system keyring service (for example "
                 "GNOME Keyring or KWallet) is running."},
        LoadCase{"Other",
                 {},
                 {},
                 CredentialError{Kind::Other, "locked\nagain"},
                 "Failed to load credentials: Credential store error: locked again \u2014 Check "
                 "that your OS keyring service is running."},
        LoadCase{
            "NoPassword", "trader", {}, {}, "Failed to load password from keyring: " + kNoEntry}),
    [](const auto& info) {
        // gtest accepts only letters, digits and underscores in these names, so the row ending in
        // "They Are" is registered with "TheyAre".
        std::string name = info.param.name;
        std::erase(name, ' ');
        return name;
    });

TEST(LoadCredentials, ErrorsNeverCarryTheSecrets) {
    MemoryCredentialStore store;
    ASSERT_TRUE(store.store("username", "trader-name"));
    store.fail_read("password", {Kind::Other, "access denied"});
    auto result = load_credentials(store);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message.find("trader-name"), std::string::npos);
}

}  // namespace
}  // namespace corvdesk
