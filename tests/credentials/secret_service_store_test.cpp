// The platform store against a real Secret Service: each case runs inside its own private
// D-Bus session with an empty gnome-keyring.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/config/config.hpp"
#include "core/credentials/credential_store.hpp"
#include "core/credentials/load_credentials.hpp"
#include "support/private_keyring.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace corvdesk {
namespace {

using test::inside_private_keyring;
using test::rerun_in_private_keyring;

TEST(SecretServiceStore, StoresReadsAndOverwrites) {
    // The first pass hands the case to a rerun and returns; the body below runs only inside the
    // private session. The NoEntry check relies on that session's keyring being empty.
    if (!inside_private_keyring()) return rerun_in_private_keyring();
    CredentialStore& store = platform_credential_store();

    auto missing = store.read("username");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, CredentialError::Kind::NoEntry);

    struct Case {
        const char* entry;
        std::string secret;
    };
    // The second username and password overwrite the first ones. The values cover quotes and
    // non-ASCII text, and an empty password must read back as an empty string, not as a missing
    // entry.
    for (const Case& c : {Case{"username", "trader"}, Case{"password", "p\u00e4ss \"w\" \u2014 1"},
                          Case{"username", "second-trader"}, Case{"password", ""}}) {
        ASSERT_TRUE(store.store(c.entry, c.secret)) << c.entry;
        auto back = store.read(c.entry);
        ASSERT_TRUE(back) << back.error().description();
        EXPECT_EQ(*back, c.secret);
    }

    // One item per entry, found by the documented attributes and labelled "<entry>.corvdesk".
    auto lookup = test::run_process(
        {"secret-tool", "search", "--all", "service", "corvdesk", "entry", "username"});
    EXPECT_EQ(lookup.exit_code, 0) << lookup.err;
    EXPECT_NE(lookup.out.find("label = username.corvdesk"), std::string::npos) << lookup.out;
    // Searches for a second label just after the start of the first; finding none shows that the
    // overwrite replaced the item instead of adding one. With no label at all, npos + 1 wraps to 0
    // and this passes too, so the check above is the one that requires a label.
    EXPECT_EQ(lookup.out.find("label = ", lookup.out.find("label = ") + 1), std::string::npos)
        << lookup.out;
}

TEST(SecretServiceStore, LoadCredentialsReadsBothEntries) {
    if (!inside_private_keyring()) return rerun_in_private_keyring();
    CredentialStore& store = platform_credential_store();
    ASSERT_TRUE(store.store("username", "trader"));
    auto only_user = load_credentials();
    ASSERT_FALSE(only_user);
    EXPECT_TRUE(only_user.error().message.starts_with("Failed to load password from keyring: "));

    ASSERT_TRUE(store.store("password", "secret"));
    auto both = load_credentials();
    ASSERT_TRUE(both) << both.error().message;
    EXPECT_EQ(*both, (std::pair<std::string, std::string>{"trader", "secret"}));
}

TEST(SecretServiceStore, ConfigWithPlaintextCredentialsIsMovedIntoTheKeyring) {
    if (!inside_private_keyring()) return rerun_in_private_keyring();
    test::TempDir dir;
    const auto path = dir.write("config.toml",
                                "[broker]\nbase_url = \"https://trade.example.com\"\n"
                                "username = \"trader\"\npassword = \"secret\"\n[account]\n"
                                "id = \"ACC-1\"\n");
    auto config = load_config(path);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->account.id, "ACC-1");

    // The returned config says nothing about the file, so the file is read again: neither the
    // username key nor the password value may be left in it.
    const std::string rewritten = test::read_file(path);
    EXPECT_EQ(rewritten.find("username"), std::string::npos) << rewritten;
    EXPECT_EQ(rewritten.find("secret"), std::string::npos) << rewritten;
    // This case stores nothing itself, so the pair can only have come from the config file.
    auto stored = load_credentials();
    ASSERT_TRUE(stored) << stored.error().message;
    EXPECT_EQ(*stored, (std::pair<std::string, std::string>{"trader", "secret"}));
}

TEST(SecretServiceStore, WithoutASessionBusThereIsNoBackend) {
    test::ProcessOptions options;
    // Without a bus address D-Bus may try to start a bus through the X display, so DISPLAY is
    // taken away as well. The last variable marks the child; without it the child would start
    // itself over and over.
    options.env = {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                   {"DISPLAY", std::nullopt},
                   {"CORVDESK_TEST_NO_BUS_CHILD", "1"}};
    if (std::getenv("CORVDESK_TEST_NO_BUS_CHILD") == nullptr) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        auto child = test::run_process(
            {self, "--gtest_filter=SecretServiceStore.WithoutASessionBusThereIsNoBackend"},
            options);
        EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
        // gtest also exits with 0 when a filter matches no test, so the count proves that the
        // child ran this one. Renaming the test means changing the filter too.
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
        return;
    }
    auto read = platform_credential_store().read("username");
    ASSERT_FALSE(read);
    // NoBackend must stay distinct from NoEntry, because the hint that load_credentials() adds
    // differs between them.
    EXPECT_EQ(read.error().kind, CredentialError::Kind::NoBackend) << read.error().description();
    auto stored = platform_credential_store().store("username", "trader");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind, CredentialError::Kind::NoBackend);
    auto loaded = load_credentials();
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().message.find("No keyring backend available."), std::string::npos);
}

}  // namespace
}  // namespace corvdesk
