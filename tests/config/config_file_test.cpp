#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>

#include "core/config/config.hpp"
#include "core/config/regular_file.hpp"
#include "core/credentials/memory_credential_store.hpp"
#include "support/temp_dir.hpp"

namespace corvdesk {
namespace {

using test::read_file;
using test::TempDir;

constexpr const char* kMinimal = "[broker]\nbase_url = \"https://trade.example.com\"\n";

constexpr const char* kWithCredentials = R"(theme = "dark"
[broker]
base_url = "https://trade.example.com"
username = "trader"
password = "pa$$ \"word\""
[account]
id = "ACC-1"
[tui]
refresh_ms = 250
[ui]
quiet = true
[[hotkeys]]
key = "F1"
action = "limit_buy"
quantity = 5
)";

bool no_temp_files_left(const std::filesystem::path& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) return false;
    }
    return true;
}

struct LoadErrorCase {
    const char* name;
    // nullptr: no file; "<dir>": a folder in its place; "<fifo>": a FIFO nobody writes to;
    // "<big>": a file over the size cap; "/dev/...": that device instead of the file.
    const char* file_contents;
    const char* expected;  // with {} for the path
};

class LoadConfigFails : public ::testing::TestWithParam<LoadErrorCase> {};

TEST_P(LoadConfigFails, WithItsMessage) {
    TempDir dir;
    const std::string contents = GetParam().file_contents ? GetParam().file_contents : "";
    const auto path =
        contents.starts_with("/dev/") ? std::filesystem::path(contents) : dir / "config.toml";
    if (contents == "<dir>") {
        std::filesystem::create_directory(path);
    } else if (contents == "<fifo>") {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else if (contents == "<big>") {
        dir.write("config.toml", std::string(kMaxConfigFileBytes, '#') + "\n");
    } else if (GetParam().file_contents && !contents.starts_with("/dev/")) {
        dir.write("config.toml", contents);
    }
    MemoryCredentialStore store;
    auto config = load_config(path, store);
    ASSERT_FALSE(config);
    std::string expected = GetParam().expected;
    for (auto at = expected.find("{}"); at != std::string::npos; at = expected.find("{}")) {
        expected.replace(at, 2, path.string());
    }
    EXPECT_TRUE(config.error().starts_with(expected)) << config.error();
    EXPECT_EQ(config.error().find("pw-71"), std::string::npos) << config.error();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadConfigFails,
    ::testing::Values(
        LoadErrorCase{"Missing", nullptr,
                      "Config file not found: {}. Copy config.example.toml to {}"},
        LoadErrorCase{"Folder", "<dir>", "Failed to read {}: Is a directory (os error 21)"},
        // Read at once or refused at once: no wait for a writer, no unbounded read.
        LoadErrorCase{"Fifo", "<fifo>", "Failed to read {}: not a regular file"},
        LoadErrorCase{"EndlessDevice", "/dev/zero", "Failed to read {}: not a regular file"},
        LoadErrorCase{"OverTheSizeCap", "<big>", "Failed to read {}: larger than 4194304 bytes"},
        LoadErrorCase{"LoginInsideBaseUrl",
                      "[broker]\nbase_url = \"https://trader:pw-71@trade.example.com/dx\"\n",
                      "base_url in {} holds a user name or password: remove it, the login "
                      "belongs in the credential store"},
        LoadErrorCase{"NotUtf8", "theme = \"\xff\"\n",
                      "Failed to read {}: stream did not contain valid UTF-8"},
        LoadErrorCase{"NoBaseUrl", "[broker]\n",
                      "Failed to parse {}: missing field `base_url` in struct BrokerConfig"},
        LoadErrorCase{"UpperCaseIbkr", "[broker]\nbase_url = \"u\"\nbroker_type = \"IBKR\"\n",
                      "Failed to parse {}: unknown variant `IBKR`"},
        LoadErrorCase{"ClientIdTooBig", "[broker]\nbase_url = \"u\"\nclient_id = 2147483648\n",
                      "Failed to parse {}: invalid value for key `broker.client_id`"},
        LoadErrorCase{"RepeatedKey", "[broker]\nbase_url = \"u\"\nbase_url = \"u\"\n",
                      "Failed to parse {}: "}),
    [](const auto& info) { return info.param.name; });

TEST(LoadConfig, MovesPlaintextCredentialsIntoTheStoreAndRewritesTheFile) {
    TempDir dir;
    const auto path = dir.write("config.toml", kWithCredentials);
    ::chmod(path.c_str(), 0640);
    MemoryCredentialStore store;

    auto config = load_config(path, store);
    ASSERT_TRUE(config) << config.error();
    EXPECT_FALSE(config->broker.username);
    EXPECT_FALSE(config->broker.password);
    EXPECT_EQ(store.entry("username"), "trader");
    EXPECT_EQ(store.entry("password"), "pa$$ \"word\"");

    const std::string rewritten = read_file(path);
    EXPECT_EQ(rewritten.find("username"), std::string::npos) << rewritten;
    EXPECT_EQ(rewritten.find("password"), std::string::npos) << rewritten;
    EXPECT_EQ(rewritten.find("pa$$"), std::string::npos) << rewritten;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_TRUE(no_temp_files_left(dir.path()));

    // Everything else survives the rewrite.
    MemoryCredentialStore untouched;
    auto reloaded = load_config(path, untouched);
    ASSERT_TRUE(reloaded) << reloaded.error();
    EXPECT_EQ(*reloaded, *config);
    EXPECT_EQ(reloaded->theme, "dark");
    EXPECT_EQ(reloaded->tui.refresh_ms, 250u);
    EXPECT_EQ(reloaded->ui.quiet, true);
    EXPECT_EQ(reloaded->hotkeys, (std::vector<HotkeyBinding>{{"F1", "limit_buy", 5.0, {}}}));
    EXPECT_EQ(untouched.size(), 0u);
}

struct NoMoveCase {
    const char* name;
    const char* broker_lines;
    const char* failing_entry;  // nullptr: the store works
    std::size_t entries_stored;
};

class LoadConfigKeepsFile : public ::testing::TestWithParam<NoMoveCase> {};

TEST_P(LoadConfigKeepsFile, WhenTheMoveCannotHappen) {
    TempDir dir;
    const std::string text = std::string("[broker]\nbase_url = \"u\"\n") + GetParam().broker_lines;
    const auto path = dir.write("config.toml", text);
    MemoryCredentialStore store;
    if (GetParam().failing_entry) {
        store.fail_store(GetParam().failing_entry, {CredentialError::Kind::NoBackend, "no bus"});
    }
    auto config = load_config(path, store);
    ASSERT_TRUE(config) << config.error();
    EXPECT_FALSE(config->broker.username);
    EXPECT_FALSE(config->broker.password);
    EXPECT_EQ(store.size(), GetParam().entries_stored);
    EXPECT_EQ(read_file(path), text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadConfigKeepsFile,
    ::testing::Values(
        NoMoveCase{"OnlyUsername", "username = \"u\"\n", nullptr, 0},
        NoMoveCase{"OnlyPassword", "password = \"p\"\n", nullptr, 0},
        NoMoveCase{"EmptyPassword", "username = \"u\"\npassword = \"\"\n", nullptr, 0},
        NoMoveCase{"UsernameStoreFails", "username = \"u\"\npassword = \"p\"\n", "username", 0},
        NoMoveCase{"PasswordStoreFails", "username = \"u\"\npassword = \"p\"\n", "password", 1}),
    [](const auto& info) { return info.param.name; });

// Writes larger than this fail with EFBIG in the child that sets the limit.
constexpr rlim_t kSmallFileLimit = 4096;

void limit_file_size() {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{kSmallFileLimit, kSmallFileLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(LoadConfigDeathTest, FailedRewriteKeepsFileAndStoredCredentials) {
    TempDir dir;
    const std::string text = "theme = \"" + std::string(2 * kSmallFileLimit, 't') + "\"\n" +
                             "[broker]\nbase_url = \"u\"\nusername = \"u\"\npassword = \"p\"\n";
    const auto path = dir.write("config.toml", text);
    // The run goes on, but says once that the password is still in the file, and why.
    EXPECT_EXIT(
        {
            limit_file_size();
            MemoryCredentialStore store;
            auto config = load_config(path, store);
            std::exit(
                config && store.entry("username") == "u" && store.entry("password") == "p" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "Warning: the login is in the credential store now, but the plaintext password stays in "
        ".*config\\.toml: Failed to write .*config\\.toml: File too large");
    EXPECT_EQ(read_file(path), text);
    EXPECT_TRUE(no_temp_files_left(dir.path()));
}

Config sample_config() {
    Config config;
    config.broker.base_url = "https://trade.example.com";
    config.hotkeys = default_hotkeys();
    return config;
}

TEST(SaveConfig, CreatesMissingFolders) {
    TempDir dir;
    const auto path = dir / "a/b/config.toml";
    ASSERT_TRUE(save_config(sample_config(), path));
    MemoryCredentialStore store;
    auto back = load_config(path, store);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, sample_config());
}

TEST(SaveConfig, ReportsAFolderThatCannotBeCreated) {
    TempDir dir;
    dir.write("blocker", "a file where a folder should be");
    auto saved = save_config(sample_config(), dir / "blocker/config.toml");
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("Failed to create config directory " +
                                          (dir / "blocker").string() + ": "))
        << saved.error();
}

TEST(SaveConfig, ReportsAFolderInThePlaceOfTheFile) {
    TempDir dir;
    std::filesystem::create_directory(dir / "config.toml");
    auto saved = save_config(sample_config(), dir / "config.toml");
    ASSERT_FALSE(saved);
    EXPECT_TRUE(
        saved.error().starts_with("Failed to write " + (dir / "config.toml").string() + ": "))
        << saved.error();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "config.toml"));
    EXPECT_TRUE(no_temp_files_left(dir.path()));
}

TEST(SaveConfigDeathTest, AFailedWriteLeavesTheOldFileWhole) {
    TempDir dir;
    const auto path = dir.write("config.toml", kMinimal);
    Config big = sample_config();
    big.theme = std::string(2 * kSmallFileLimit, 't');
    EXPECT_EXIT(
        {
            limit_file_size();
            auto saved = save_config(big, path);
            std::exit(!saved && saved.error().starts_with("Failed to write " + path.string() +
                                                          ": File too large")
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(path), kMinimal);
    EXPECT_TRUE(no_temp_files_left(dir.path()));
}

TEST(SaveConfig, KeepsASymbolicLinkAndWritesThroughIt) {
    TempDir dir;
    const auto real = dir.write("dotfiles/config.toml", kMinimal);
    const auto link = dir / "config.toml";
    std::filesystem::create_symlink(real, link);
    Config config = sample_config();
    config.theme = "dark";
    ASSERT_TRUE(save_config(config, link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(read_file(real).find("theme = \"dark\""), std::string::npos);
}

}  // namespace
}  // namespace corvdesk

namespace corvdesk {
namespace {

TEST(ConfigExample, LoadsAsTheDefaultsWithAnExampleUrl) {
    MemoryCredentialStore store;
    auto config =
        load_config(std::filesystem::path(CORVDESK_SOURCE_DIR) / "config.example.toml", store);
    ASSERT_TRUE(config) << config.error();
    Config expected;
    expected.broker.base_url = "https://trade.example.com";
    expected.hotkeys = default_hotkeys();
    EXPECT_EQ(*config, expected);
    EXPECT_EQ(store.size(), 0u);
}

}  // namespace
}  // namespace corvdesk

namespace corvdesk {
namespace {

TEST(LoadConfig, AnEmptyGivenPathIsNotReplacedByTheDefault) {
    MemoryCredentialStore store;
    auto config = load_config(std::filesystem::path(), store);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error(), "Config file not found: . Copy config.example.toml to ");
}

}  // namespace
}  // namespace corvdesk
