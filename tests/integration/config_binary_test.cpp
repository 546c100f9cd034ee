// Reading the configuration file as a user can get it wrong: a FIFO or a device named by
// mistake, a login written into base_url, a folder the program may not write to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "integration/sim_scenarios.hpp"
#include "support/process.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"

namespace corvdesk::test {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Every case ends within moments; this only keeps a hang from blocking the suite.
constexpr std::chrono::milliseconds kHangGuard = 60s;

std::string login_config(const std::string& base_url) {
    return "[broker]\nbase_url = \"" + base_url + "\"\nusername = \"" + kUser +
           "\"\npassword = \"" + kPassword + "\"\n";
}

struct ConfigCase {
    const char* name;
    // Makes the config in `dir` and gives its path.
    std::function<std::filesystem::path(const TempDir& dir)> make;
    std::string err_part;  // {path} stands for the config path
    // Run inside a private keyring: the load gets as far as moving the login.
    bool keyring = false;
    std::function<void(const std::filesystem::path& config, const ProcessResult& run)> check =
        nullptr;
};

void PrintTo(const ConfigCase& c, std::ostream* os) {
    *os << c.name;
}

// Root passes permission checks; without that power it meets the folder's bits like a user.
std::vector<std::string> as_ordinary_user() {
    if (::geteuid() != 0) return {};
    return {"setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner"};
}

class ConfigReading : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigReading, EndsAtOnceWithAClearMessage) {
    const ConfigCase& c = GetParam();
    TempDir dir;
    const std::filesystem::path config = c.make(dir);

    std::vector<std::string> argv;
    if (c.keyring) {
        argv = as_ordinary_user();
        argv.push_back(std::string(CORVDESK_SOURCE_DIR) + "/scripts/with-keyring.sh");
    }
    argv.insert(argv.end(), {CORVDESK_CLI_PATH, "--config", config.string(), "positions"});
    ProcessOptions options;
    options.env = {{"APPDATA", std::nullopt}, {"XDG_CONFIG_HOME", (dir / "xdg").string()}};
    if (!c.keyring) {
        options.env.emplace_back("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        options.env.emplace_back("DISPLAY", std::nullopt);
    }
    options.timeout = kHangGuard;
    const ProcessResult run = run_process(argv, options);

    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    std::string expected = c.err_part;
    for (auto at = expected.find("{path}"); at != std::string::npos; at = expected.find("{path}")) {
        expected.replace(at, 6, config.string());
    }
    EXPECT_THAT(run.err, HasSubstr(expected));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.find(kPassword), std::string::npos) << run.err;
    if (c.check) c.check(config, run);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigReading,
    ::testing::Values(
        ConfigCase{"Fifo",
                   [](const TempDir& dir) {
                       const auto path = dir / "config.toml";
                       EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
                       return path;
                   },
                   "Error loading config: Failed to read {path}: not a regular file\n"},
        ConfigCase{"DevZero", [](const TempDir&) { return std::filesystem::path("/dev/zero"); },
                   "Error loading config: Failed to read /dev/zero: not a regular file\n"},
        ConfigCase{"LoginInsideBaseUrl",
                   [](const TempDir& dir) {
                       return dir.write("config.toml",
                                        login_config(std::string("http://") + kUser + ":" +
                                                     kPassword + "@127.0.0.1:1/dx"));
                   },
                   "Error loading config: base_url in {path} holds a user name or password: "
                   "remove it, the login belongs in the credential store"},
        ConfigCase{"ReadOnlyFolder",
                   [](const TempDir& dir) {
                       const auto path = dir.write(
                           "ro/config.toml",
                           login_config("http://127.0.0.1:" + std::to_string(closed_port())));
                       std::filesystem::permissions(
                           dir / "ro",
                           std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
                       return path;
                   },
                   "Warning: the login is in the credential store now, but the plaintext password "
                   "stays in {path}: Failed to write {path}: Permission denied (os error 13)\n",
                   true,
                   [](const std::filesystem::path& config, const ProcessResult& run) {
                       // The run goes on to connect (and fails there, nothing listens).
                       EXPECT_THAT(run.err, HasSubstr("\nConnection failed: "));
                       EXPECT_THAT(read_file(config), HasSubstr(kPassword));
                       std::filesystem::permissions(config.parent_path(),
                                                    std::filesystem::perms::owner_all);
                   }}),
    [](const ::testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvdesk::test
