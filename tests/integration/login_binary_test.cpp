// login and logout as a person and a script use them: through a terminal and through standard
// input, against a private Secret Service; the next connect logs in with what login stored, and
// the password shows up nowhere but in the store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/credentials/credential_store.hpp"
#include "integration/sim_scenarios.hpp"
#include "support/private_keyring.hpp"
#include "support/process.hpp"
#include "support/pty_process.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"

namespace corvdesk::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// Goes into each ProcessOptions that options_in builds, so it bounds a single run of the program,
// not a whole test.
constexpr std::chrono::milliseconds kRunTimeout = 60s;

// The program with its configuration folder and home in `dir`, and the keyring of this test.
ProcessOptions options_in(const TempDir& dir) {
    // HOME and XDG_CONFIG_HOME both lie under dir, so expect_no_file_holds also searches what the
    // program writes there. A variable paired with nullopt gets no value, which keeps a setting in
    // the developer's shell from changing output that the tests compare exactly.
    ProcessOptions options;
    options.env = {{"APPDATA", std::nullopt},
                   {"HOME", dir.path().string()},
                   {"XDG_CONFIG_HOME", (dir / "xdg").string()},
                   {"CORVDESK_DEBUG", std::nullopt}};
    options.working_dir = dir.path();
    options.timeout = kRunTimeout;
    return options;
}

ProcessResult run_program(const TempDir& dir, const std::vector<std::string>& args,
                          std::optional<std::string> input = std::nullopt) {
    std::vector<std::string> argv{CORVDESK_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options = options_in(dir);
    // Without input this stays nullopt and the program meets end of input at its first read; the
    // NoInput case relies on that.
    options.stdin_text = std::move(input);
    return run_process(argv, options);
}

// Reads the store from the test process itself, not through the program, so both must run in the
// same private keyring. A read that gives nothing becomes nullopt, which the tests compare against
// for "not stored".
std::optional<std::string> stored(std::string_view entry) {
    auto value = platform_credential_store().read(entry);
    if (!value) return std::nullopt;
    return *value;
}

// Every file under the folders a run could write to: the test's own, and the keyring's
// (whose file is encrypted, so the password must not be found there either).
void expect_no_file_holds(const std::string& secret, const TempDir& dir) {
    std::vector<std::filesystem::path> roots{dir.path()};
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        // The folders come from the test's own environment; getenv gives null for an unset
        // variable, which is then skipped.
        if (const char* value = std::getenv(name)) roots.emplace_back(value);
    }
    for (const auto& root : roots) {
        // The error_code overloads do not throw on a missing or unreadable folder: the error ends
        // the walk of this root, and the next root starts with a fresh ec.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // A runtime folder can hold sockets and pipes, and reading a pipe could block the
            // test.
            if (!it->is_regular_file()) continue;
            EXPECT_EQ(read_file(it->path()).find(secret), std::string::npos)
                << it->path() << " holds the password";
        }
    }
}

// A status run against the simulator with a configuration that holds no login: it can only
// log in with what the credential store holds.
ProcessResult status_against(const SimProcess& sim, const TempDir& dir) {
    // The file lies in dir, so the later search for the password covers it too.
    const auto config = dir.write("config.toml", "[broker]\nbase_url = \"" + sim.base_url() +
                                                     "\"\n\n[account]\nallow_live = false\n");
    return run_program(dir, {"--config", config.string(), "-q", "status"});
}

// Outside a private keyring the test hands over to rerun_in_private_keyring and returns, so the
// body below does not run against the user's own keyring. The same guard has to come first in each
// test that reads or writes the store.
TEST(Login, FromStandardInputIsWhatTheNextConnectLogsInWith) {
    if (!inside_private_keyring()) return rerun_in_private_keyring();
    TempDir dir;
    const ProcessResult login = run_program(dir, {"login", "--password-stdin"},
                                            std::string(kUser) + "\n" + kPassword + "\n");

    EXPECT_EQ(login.exit_code, 0) << login.err;
    EXPECT_EQ(login.out,
              std::string("Stored the login of ") + kUser + " in the credential store\n");
    EXPECT_EQ(login.err, "");
    EXPECT_EQ(stored(kUsernameEntry), kUser);
    EXPECT_EQ(stored(kPasswordEntry), kPassword);

    // The simulator starts only now: login ran with neither a server nor a config.toml, so storing
    // a login does not depend on the broker.
    SimProcess sim(scenario({frame({paper_accounts("A1")})}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    const ProcessResult status = status_against(sim, dir);
    EXPECT_EQ(status.exit_code, 0) << status.err;
    EXPECT_THAT(status.out, HasSubstr("A1"));
    const auto logins = sim.requests_to("/api/auth/login");
    // ASSERT, because logins[0] below needs an element; exactly one also rules out a repeated
    // login.
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_THAT(logins[0].body, HasSubstr(kPassword));
    for (const ProcessResult* run : {&login, &status}) {
        EXPECT_THAT(run->out + run->err, Not(HasSubstr(kPassword)));
    }
    // Comes last so that it covers the files left by both runs, login and status.
    expect_no_file_holds(kPassword, dir);
}

// The transcript is compared as a whole, so an extra prompt, a warning or an echoed password would
// fail it. Its lines end in \r\n because the terminal turns each newline into that pair.
TEST(Login, ThroughATerminalAsksWithoutEchoingThePassword) {
    if (!inside_private_keyring()) return rerun_in_private_keyring();
    TempDir dir;
    // Each pair is a prompt to wait for and the answer typed after it, so steps_done must reach 2.
    const PtyResult login = run_in_pty(
        {CORVDESK_CLI_PATH, "login"},
        {{"User name: ", std::string(kUser) + "\n"}, {"Password: ", std::string(kPassword) + "\n"}},
        options_in(dir));

    ASSERT_EQ(login.error, "");
    EXPECT_FALSE(login.timed_out) << login.transcript;
    EXPECT_EQ(login.steps_done, 2u) << login.transcript;
    EXPECT_EQ(login.exit_code, 0) << login.transcript;
    // The user name is echoed as typed; the password is not, and the line ends after the prompt.
    EXPECT_EQ(login.transcript, std::string("User name: ") + kUser + "\r\nPassword: \r\n" +
                                    "Stored the login of " + kUser +
                                    " in the credential store\r\n");
    EXPECT_EQ(stored(kUsernameEntry), kUser);
    EXPECT_EQ(stored(kPasswordEntry), kPassword);
    expect_no_file_holds(kPassword, dir);
}

// Replacing a stored login overwrites both entries.
TEST(Login, ReplacesTheStoredLogin) {
    if (!inside_private_keyring()) return rerun_in_private_keyring();
    TempDir dir;
    ASSERT_EQ(run_program(dir, {"login", "--password-stdin"}, "old-user\nold-pass\n").exit_code, 0);
    // The line ending may be \r\n: "new-user\r\n" is stored as "new-user". Only the ending is
    // taken off, so the blank after "new pass" stays.
    const ProcessResult again =
        run_program(dir, {"login", "--password-stdin"}, "new-user\r\nnew pass \n");
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(stored(kUsernameEntry), "new-user");
    EXPECT_EQ(stored(kPasswordEntry), "new pass ");  // blanks are part of a password
}

// One way to call login that must fail, with the outcome expected of it.
struct Refusal {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::vector<std::string> args;
    // nullopt means no input at all, unlike a text with an empty line, which has its own message.
    std::optional<std::string> input;
    // 2 for a wrong way of calling the program, 1 when the input itself cannot be used.
    int exit_code;
    std::string message;
};

// Without this overload googletest prints the raw bytes of the struct. It is found by
// argument-dependent lookup, so it has to stay in the namespace of Refusal.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class LoginRefusal : public ::testing::TestWithParam<Refusal> {};

// Each refusal leaves the store as it was, and the password (where one was given) is shown
// nowhere.
TEST_P(LoginRefusal, LeavesTheStoreAlone) {
    if (!inside_private_keyring()) return rerun_in_private_keyring();
    const Refusal& r = GetParam();
    TempDir dir;
    const ProcessResult run = run_program(dir, r.args, r.input);
    EXPECT_EQ(run.exit_code, r.exit_code) << run.err;
    EXPECT_THAT(run.err, HasSubstr(r.message));
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, Not(HasSubstr(kPassword)));
    // NoPasswordLine and EmptyPassword supply a good user name, so this fails if login stores the
    // name before it has accepted the password.
    EXPECT_EQ(stored(kUsernameEntry), std::nullopt);
    EXPECT_EQ(stored(kPasswordEntry), std::nullopt);
}

// NoTerminal pipes in a complete login but leaves out --password-stdin, and the program must not
// read it unasked. NoPasswordLine ends after the user name, while EmptyPassword has a second,
// empty line: end of input and an empty answer are told apart. OverlongLine sends 5000 bytes
// against a limit of 4096 and must be refused, not cut short.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginRefusal,
    ::testing::Values(Refusal{"NoTerminal",
                              {"login"},
                              std::string(kUser) + "\n" + kPassword + "\n",
                              2,
                              "with --password-stdin"},
                      Refusal{"NoInput",
                              {"login", "--password-stdin"},
                              std::nullopt,
                              1,
                              "No user name read: end of input"},
                      Refusal{"NoPasswordLine",
                              {"login", "--password-stdin"},
                              std::string(kUser) + "\n",
                              1,
                              "No password read: end of input"},
                      Refusal{"EmptyUserName",
                              {"login", "--password-stdin"},
                              std::string("\n") + kPassword,
                              1,
                              "No user name given"},
                      Refusal{"EmptyPassword",
                              {"login", "--password-stdin"},
                              std::string(kUser) + "\n\n",
                              1,
                              "No password given"},
                      Refusal{"OverlongLine",
                              {"login", "--password-stdin"},
                              std::string(kUser) + "\n" + std::string(5000, 'x') + "\n",
                              1,
                              "No password read: a line longer than 4096 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Logout, RemovesBothEntriesAndSaysWhetherThereWereAny) {
    if (!inside_private_keyring()) return rerun_in_private_keyring();
    TempDir dir;
    ASSERT_EQ(run_program(dir, {"login", "--password-stdin"},
                          std::string(kUser) + "\n" + kPassword + "\n")
                  .exit_code,
              0);

    const ProcessResult first = run_program(dir, {"logout"});
    EXPECT_EQ(first.exit_code, 0) << first.err;
    // The message names the user, so logout has to read the user name entry before it removes it.
    EXPECT_EQ(first.out,
              std::string("Removed the login of ") + kUser + " from the credential store\n");
    EXPECT_EQ(stored(kUsernameEntry), std::nullopt);
    EXPECT_EQ(stored(kPasswordEntry), std::nullopt);

    // Logging out twice is no error: the status stays 0 and only the message differs.
    const ProcessResult second = run_program(dir, {"logout"});
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.out, "No login was stored in the credential store\n");

    // A password left alone (by another tool) still counts and goes.
    ASSERT_TRUE(platform_credential_store().store(kPasswordEntry, kPassword));
    // With no user name entry there is no name to show, so the message lacks the "of" part.
    const ProcessResult third = run_program(dir, {"logout"});
    EXPECT_EQ(third.out, "Removed the login from the credential store\n");
    EXPECT_EQ(stored(kPasswordEntry), std::nullopt);
}

// Without any credential store both commands fail with the store's reason, status 1.
TEST(LoginAndLogout, WithoutACredentialStoreFailClearly) {
    // No rerun in a private keyring here: the test reads no store itself and withholds the session
    // bus from the program.
    TempDir dir;
    ProcessOptions options = options_in(dir);
    // DISPLAY goes as well, because D-Bus can find or start a session bus through the X display
    // when no address is set.
    options.env.emplace_back("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    options.env.emplace_back("DISPLAY", std::nullopt);
    options.stdin_text = std::string(kUser) + "\n" + kPassword + "\n";
    const ProcessResult login =
        run_process({CORVDESK_CLI_PATH, "login", "--password-stdin"}, options);
    // The options are shared by both runs, and logout takes no input.
    options.stdin_text.reset();
    const ProcessResult logout = run_process({CORVDESK_CLI_PATH, "logout"}, options);

    EXPECT_EQ(login.exit_code, 1);
    // The user name is the first entry written, so its failure is the one reported.
    EXPECT_THAT(login.err,
                HasSubstr("Failed to store the user name: No credential store is available"));
    EXPECT_EQ(logout.exit_code, 1);
    EXPECT_THAT(logout.err, HasSubstr("from the credential store: No credential store is "
                                      "available"));
    EXPECT_THAT(login.err + logout.err, Not(HasSubstr(kPassword)));
}

}  // namespace
}  // namespace corvdesk::test
