// The whole program from the outside: the built binary, its output channels and exit status.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/app.hpp"
#include "core/diag/stderr_text.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace corvdesk::cli {
namespace {

constexpr const char* kConfig =
    "[broker]\nbase_url = \"http://127.0.0.1:1\"\nbroker_type = \"dxtrade\"\n";

struct RunCase {
    const char* name;
    std::vector<std::string> args;  // "{config}" stands for a valid config file
    int status;
    std::string err;  // the whole of standard error; "*" followed by text: contains that text
    bool out_empty;
};

class Binary : public ::testing::TestWithParam<RunCase> {};

TEST_P(Binary, ExitsWithItsStatusAndMessages) {
    test::TempDir dir;
    const auto config = dir.write("config.toml", kConfig);
    std::vector<std::string> argv{CORVDESK_CLI_PATH};
    for (const std::string& arg : GetParam().args) {
        argv.push_back(arg == "{config}"    ? config.string()
                       : arg == "{missing}" ? (dir / "none.toml").string()
                                            : arg);
    }
    test::ProcessOptions options;
    // No default config and no keyring reachable from here.
    options.env = {{"APPDATA", std::nullopt},
                   {"XDG_CONFIG_HOME", (dir / "xdg").string()},
                   {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                   {"DISPLAY", std::nullopt}};
    auto run = test::run_process(argv, options);
    EXPECT_EQ(run.exit_code, GetParam().status) << run.err;
    std::string expected_err = GetParam().err;
    const std::string missing = (dir / "none.toml").string();
    for (auto at = expected_err.find("{missing}"); at != std::string::npos;
         at = expected_err.find("{missing}")) {
        expected_err.replace(at, 9, missing);
    }
    if (expected_err.starts_with('*')) {
        EXPECT_NE(run.err.find(expected_err.substr(1)), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.err, expected_err);
    }
    if (GetParam().out_empty) {
        EXPECT_EQ(run.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Binary,
    ::testing::Values(
        RunCase{"Version", {"-V"}, 0, "", false}, RunCase{"NoArguments", {}, 2, "*Usage:", true},
        RunCase{"LocateAlone", {"--config", "{config}", "locate"}, 2, "*destinations", true},
        RunCase{"BareNegativeQuantity", {"locate", "request", "ABC", "-5"}, 2, "*-5", true},
        RunCase{"QuantityText", {"locate", "request", "ABC", "x"}, 2, "*QUANTITY", true},
        RunCase{"OptionAfterSubcommand", {"status", "--broker", "ibkr"}, 2, "*--broker", true},
        RunCase{"MissingConfig",
                {"--config", "{missing}", "status"},
                1,
                "Error loading config: Config file not found: {missing}. Copy config.example.toml "
                "to {missing}\n",
                true},
        RunCase{"UpperCaseBroker",
                {"--config", "{config}", "--broker", "IBKR", "status"},
                1,
                "Unknown broker type 'IBKR' (expected: dxtrade, ibkr)\n",
                true},
        RunCase{"IbkrOverride",
                {"--config", "{config}", "--broker", "ibkr", "status"},
                1,
                "Connecting to http://127.0.0.1:1 (Ibkr)...\n"
                "Connection failed: config error: IBKR connector is not available in this build\n",
                true},
        RunCase{"DxtradeFromConfig",
                {"-c", "{config}", "accounts"},
                1,
                "*Connecting to http://127.0.0.1:1 (Dxtrade)...\nConnection failed: ",
                true}),
    [](const auto& info) { return info.param.name; });

TEST(Binary, VersionGoesToStandardOutput) {
    auto run = test::run_process({CORVDESK_CLI_PATH, "--version"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "corvdesk-cli 0.9.358 (4a35bf83)\n");
}

// In-process with a stand-in connector: the connector sees the override, the command's report
// reaches standard output and its status is the program's.
TEST(RunApp, DispatchesToTheCommandWithTheOverriddenBrokerType) {
    test::TempDir dir;
    const auto config = dir.write("config.toml", kConfig);
    std::optional<Config> seen;
    Connector connector = [&](const Config& c) -> BrokerResult<ConnectOutcome> {
        seen = c;
        AccountState state;
        state.accounts.push_back(AccountInfo{"A1", "CODE", {}, {}, {}, true});
        return ConnectOutcome{std::move(state), nullptr, nullptr};
    };
    const std::string path = config.string();
    const char* argv[] = {"corvdesk-cli", "--config", path.c_str(), "--broker", "ibkr", "accounts"};
    std::ostringstream out, err;
    EXPECT_EQ(run_app(6, argv, out, err, connector), 0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->broker.broker_type, BrokerType::Ibkr);
    EXPECT_EQ(out.str(), "=== Accounts ===\n  A1 (CODE) - Paper \n");
    EXPECT_EQ(err.str(), "Connecting to http://127.0.0.1:1 (Ibkr)...\n");
}

// Server text reaches both channels only with its control characters made visible, and standard
// error masks the session's secrets on the front end's own lines too.
TEST(RunApp, ServerTextCannotDriveTheTerminalOnEitherChannel) {
    test::TempDir dir;
    const auto config = dir.write("config.toml", kConfig);
    mask_on_stderr("front-end-secret-41");
    AccountState state;
    state.accounts.push_back(AccountInfo{"A1",
                                         "\x1b]0;owned\x07"
                                         "C\rD",
                                         {},
                                         {},
                                         {},
                                         true});
    Connector connected = [&](const Config&) -> BrokerResult<ConnectOutcome> {
        return ConnectOutcome{state, nullptr, nullptr};
    };
    Connector refused = [](const Config&) -> BrokerResult<ConnectOutcome> {
        return std::unexpected(
            BrokerError::http("HTTP 500 from u: \x1b[2Jfront-end-secret-41\r\nsecond line"));
    };
    const std::string path = config.string();
    const char* argv[] = {"corvdesk-cli", "--config", path.c_str(), "accounts"};

    std::ostringstream out, err;
    EXPECT_EQ(run_app(4, argv, out, err, connected), 0);
    EXPECT_EQ(out.str(), "=== Accounts ===\n  A1 (\\x1b]0;owned\\x07C\\rD) - Paper \n");

    std::ostringstream no_out, failed;
    EXPECT_EQ(run_app(4, argv, no_out, failed, refused), 1);
    EXPECT_EQ(failed.str(),
              "Connecting to http://127.0.0.1:1 (Dxtrade)...\n"
              "Connection failed: HTTP error: HTTP 500 from u: \\x1b[2J<redacted>\\r\n"
              "second line\n");
}

}  // namespace
}  // namespace corvdesk::cli
