// The whole program from the outside: the built binary, its output channels and exit status.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/app.hpp"
#include "core/diag/diag_log.hpp"
#include "core/diag/quiet.hpp"
#include "core/diag/stderr_text.hpp"
#include "support/process.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_dir.hpp"

namespace corvdesk::cli {
namespace {

// Port 1 on the loopback address normally has no listener, so a real connect fails quickly and
// without leaving the machine. The text ends in a line feed because the quiet-mode cases append a
// further table to it.
constexpr const char* kConfig =
    "[broker]\nbase_url = \"http://127.0.0.1:1\"\nbroker_type = \"dxtrade\"\n";

// One command line for the built program, with the exit status and messages it must give.
struct RunCase {
    const char* name;
    std::vector<std::string> args;  // "{config}" stands for a valid config file
    int status;
    std::string err;  // the whole of standard error; "*" followed by text: contains that text
    // False means that standard output is not checked, not that it must contain something.
    bool out_empty;
};

class Binary : public ::testing::TestWithParam<RunCase> {};

// Writes a config file, replaces the placeholders, runs the program in a controlled environment
// and compares what came back. The temporary directory stays in scope until the checks are done,
// because the child process reads from it.
TEST_P(Binary, ExitsWithItsStatusAndMessages) {
    test::TempDir dir;
    const auto config = dir.write("config.toml", kConfig);
    std::vector<std::string> argv{CORVDESK_CLI_PATH};
    for (const std::string& arg : GetParam().args) {
        // A placeholder is recognised only as a complete argument. none.toml is not created by
        // this test, so {missing} gives a path inside the fresh directory with no file behind it.
        argv.push_back(arg == "{config}"    ? config.string()
                       : arg == "{missing}" ? (dir / "none.toml").string()
                                            : arg);
    }
    // The settings of the machine running the test must not decide the result: a config or a
    // stored credential found there could change the message or the exit status.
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
    // The missing-config message names the path twice, so replacement repeats until no placeholder
    // is left. It ends because the path put in does not itself contain the placeholder.
    for (auto at = expected_err.find("{missing}"); at != std::string::npos;
         at = expected_err.find("{missing}")) {
        // 9 is the length of "{missing}", braces included; it has to change along with the
        // placeholder.
        expected_err.replace(at, 9, missing);
    }
    // The looser match serves messages whose remainder varies, such as the operating system's
    // reason after "Connection failed: ".
    if (expected_err.starts_with('*')) {
        EXPECT_NE(run.err.find(expected_err.substr(1)), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.err, expected_err);
    }
    if (GetParam().out_empty) {
        EXPECT_EQ(run.out, "");
    }
}

// Command lines the parser rejects end with status 2; a missing config, an unknown broker or a
// failed connection ends with 1. Broker names are case-sensitive, so IBKR is refused where ibkr is
// accepted. The two connecting cases need ports 1 and 4002 on the loopback address to have no
// listener. In the IBKR case the first line still shows the configured base_url, while the
// connection itself goes to the gateway address.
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
                // Nothing is configured for IBKR: the default gateway address, the base id.
                "*Connecting to http://127.0.0.1:1 (Ibkr)...\n"
                "[ibkr] connecting to 127.0.0.1:4002 with client_id=2001\n"
                "Connection failed: config error: Failed to connect to TWS/Gateway at "
                "127.0.0.1:4002 (client_id=2001): ",
                true},
        RunCase{"DxtradeFromConfig",
                {"-c", "{config}", "accounts"},
                1,
                "*Connecting to http://127.0.0.1:1 (Dxtrade)...\nConnection failed: ",
                true}),
    [](const auto& info) { return info.param.name; });

// The table's -V case leaves standard output unchecked; this one fixes the complete line, so a new
// version string has to be entered here too.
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
    // Stays empty unless the connector runs, which separates "not called" from "called with the
    // wrong broker".
    std::optional<Config> seen;
    Connector connector = [&](const Config& c) -> BrokerResult<ConnectOutcome> {
        seen = c;
        AccountState state;
        // AccountInfo is filled by position: the sixth value is the paper flag, which the report
        // shows as Paper. A field inserted before it would shift the values.
        state.accounts.push_back(AccountInfo{"A1", "CODE", {}, {}, {}, true});
        return ConnectOutcome{std::move(state), nullptr, nullptr};
    };
    // Keeps the characters alive that argv points to; the pointer from c_str() must not outlive
    // this string.
    const std::string path = config.string();
    // The config file says dxtrade and the option says ibkr, so the value the connector sees shows
    // which one won.
    const char* argv[] = {"corvdesk-cli", "--config", path.c_str(), "--broker", "ibkr", "accounts"};
    std::ostringstream out, err;
    // The count must match the array, here six entries including the program name.
    EXPECT_EQ(run_app(6, argv, out, err, connector), 0);
    // Has to stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->broker.broker_type, BrokerType::Ibkr);
    EXPECT_EQ(out.str(), "=== Accounts ===\n  A1 (CODE) - Paper \n");
    // Progress goes to the error stream, so the report can be piped without it.
    EXPECT_EQ(err.str(), "Connecting to http://127.0.0.1:1 (Ibkr)...\n");
}

// Where quiet mode comes from: the config file's [ui] quiet, overridden by --quiet / -q and
// --no-quiet (the last one given wins). The stand-in connector writes one line of each kind.
struct QuietCase {
    const char* name;
    const char* ui_table;  // appended to the config file
    std::vector<std::string> options;
    bool quiet;
};

void PrintTo(const QuietCase& c, std::ostream* os) {
    *os << c.name;
}

class QuietSwitch : public ::testing::TestWithParam<QuietCase> {};

// Runs the program in-process with a connector that writes a trace line, a narration line and a
// warning, then checks which of them reached standard error.
TEST_P(QuietSwitch, DropsTraceAndNarrationButKeepsWarnings) {
    test::TempDir dir;
    const auto config = dir.write("config.toml", std::string(kConfig) + GetParam().ui_table);
    // The lines are written from inside the connector because run_app has applied the config and
    // the options by the time it calls it. Written earlier, they would not show the chosen mode.
    Connector connector = [](const Config&) -> BrokerResult<ConnectOutcome> {
        trace_unless_quiet("[wire/http-tx] method=GET url=x");
        narrate_unless_quiet("[connect] Account switch: target=A1");
        always_line("[connect] WARNING: Could not set default stock route via REST: down");
        // Failing here ends the run without a report, and shows that quiet mode leaves the
        // connection error in place.
        return std::unexpected(BrokerError::http("refused"));
    };
    std::vector<std::string> args{"corvdesk-cli", "--config", config.string()};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.push_back("status");
    // Holds pointers into the strings of args, so args must not grow or change from here until
    // run_app returns.
    std::vector<const char*> argv;
    for (const auto& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out, err;

    // The diagnostic functions write to the process's standard error and not to the err stream
    // passed to run_app, so two captures are needed.
    test::StderrCapture capture;
    const int status = run_app(static_cast<int>(argv.size()), argv.data(), out, err, connector);
    const std::string lines = capture.finish();

    EXPECT_EQ(status, 1);
    EXPECT_EQ(
        err.str(),
        "Connecting to http://127.0.0.1:1 (Dxtrade)...\nConnection failed: HTTP error: refused\n");
    const std::string warning =
        "[connect] WARNING: Could not set default stock route via REST: down\n";
    // Quiet output is compared exactly, which proves that both other lines are gone. Otherwise the
    // trace line starts with a prefix that is not fixed here, so just its tail is searched for,
    // while narration and warning must close the output in that order.
    if (GetParam().quiet) {
        EXPECT_EQ(lines, warning);
    } else {
        EXPECT_NE(lines.find("] [wire/http-tx] method=GET url=x\n"), std::string::npos) << lines;
        EXPECT_TRUE(lines.ends_with("[connect] Account switch: target=A1\n" + warning)) << lines;
    }
    // Quiet mode is state of the whole process, so it is put back for the tests that run later.
    // The checks above are EXPECTs, which do not return early; an ASSERT that failed would skip
    // this reset.
    set_quiet(false);
}

// The two mixed cases set config and option against each other in both directions, so an
// implementation that merely combined the two with "or" would fail OptionOverridesConfig.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuietSwitch,
    ::testing::Values(QuietCase{"Default", "", {}, false},
                      QuietCase{"ShortOption", "", {"-q"}, true},
                      QuietCase{"FromConfig", "[ui]\nquiet = true\n", {}, true},
                      QuietCase{"ConfigSaysNo", "[ui]\nquiet = false\n", {"--quiet"}, true},
                      QuietCase{
                          "OptionOverridesConfig", "[ui]\nquiet = true\n", {"--no-quiet"}, false},
                      QuietCase{"LastOptionWins", "", {"-q", "--no-quiet"}, false}),
    [](const auto& info) { return info.param.name; });

// The format option comes after the subcommand here. Unset optional fields become empty cells, so
// cash type and currency leave the commas in "CODE,,,true", and current is false because the state
// names no current account.
TEST(RunApp, AReportInAnotherFormatStillGoesToStandardOutput) {
    test::TempDir dir;
    const auto config = dir.write("config.toml", kConfig);
    Connector connector = [](const Config&) -> BrokerResult<ConnectOutcome> {
        AccountState state;
        state.accounts.push_back(AccountInfo{"A1", "CODE", {}, {}, {}, true});
        return ConnectOutcome{std::move(state), nullptr, nullptr};
    };
    const std::string path = config.string();
    const char* argv[] = {"corvdesk-cli", "--config", path.c_str(), "accounts", "-o", "csv"};
    std::ostringstream out, err;
    EXPECT_EQ(run_app(6, argv, out, err, connector), 0);
    EXPECT_EQ(out.str(),
              "id,account_code,cash_type,currency,paper_money,trade_asset_types,current\n"
              "A1,CODE,,,true,,false\n");
    EXPECT_EQ(err.str(), "Connecting to http://127.0.0.1:1 (Dxtrade)...\n");
}

// Server text reaches both channels only with its control characters made visible (a line feed
// in it starts no line), and standard error masks the session's secrets on the front end's own
// lines too, also where the secret itself was escaped.
TEST(RunApp, ServerTextCannotDriveTheTerminalOnEitherChannel) {
    test::TempDir dir;
    const auto config = dir.write("config.toml", kConfig);
    // The secrets have to be registered before run_app writes, since masking applies to text as it
    // goes out.
    mask_on_stderr("front-end-secret-41");
    AccountState state;
    // This secret contains an escape character, which is printed as the four characters \x1b.
    // Masking must find it even so, or its readable parts would appear in the error line.
    mask_on_stderr("front-end\x1bsecret-42");
    // The code is split into two literals because C is a hexadecimal digit: in one literal, \x07C
    // would be read as a single escape.
    state.accounts.push_back(AccountInfo{"A1\nA2",
                                         "\x1b]0;owned\x07"
                                         "C\rD",
                                         {},
                                         {},
                                         {},
                                         true});
    // Returns a copy of the state, so the connector can be called again with the same result.
    Connector connected = [&](const Config&) -> BrokerResult<ConnectOutcome> {
        return ConnectOutcome{state, nullptr, nullptr};
    };
    // The first secret directly follows a clear-screen sequence, so masking has to work inside a
    // longer run of text, not just on separate words.
    Connector refused = [](const Config&) -> BrokerResult<ConnectOutcome> {
        return std::unexpected(
            BrokerError::http("HTTP 500 from u: \x1b[2Jfront-end-secret-41\r\nsecond line "
                              "front-end\x1bsecret-42"));
    };
    const std::string path = config.string();
    const char* argv[] = {"corvdesk-cli", "--config", path.c_str(), "accounts"};

    std::ostringstream out, err;
    EXPECT_EQ(run_app(4, argv, out, err, connected), 0);
    EXPECT_EQ(out.str(), "=== Accounts ===\n  A1\\nA2 (\\x1b]0;owned\\x07C\\rD) - Paper \n");

    // New streams keep the first run's output out of the second comparison.
    std::ostringstream no_out, failed;
    EXPECT_EQ(run_app(4, argv, no_out, failed, refused), 1);
    // Both secrets become <redacted>, while the control characters around them stay visible as
    // text and the message remains on one line.
    EXPECT_EQ(failed.str(),
              "Connecting to http://127.0.0.1:1 (Dxtrade)...\n"
              "Connection failed: HTTP error: HTTP 500 from u: \\x1b[2J<redacted>\\r\\nsecond "
              "line <redacted>\n");
}

}  // namespace
}  // namespace corvdesk::cli
