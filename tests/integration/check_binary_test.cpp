// check as a trader runs it before the first trade: against the simulator (both sides), with a
// closed port, with a certificate nobody vouches for, with an empty credential store and with no
// configuration. Every step runs and prints one line; nothing logs in and nothing is placed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "core/credentials/credential_store.hpp"
#include "ibkr/ibkr_sim.hpp"
#include "integration/sim_scenarios.hpp"
#include "support/private_keyring.hpp"
#include "support/process.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_page_server.hpp"

namespace corvdesk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kRunTimeout = 60s;

// Keeps the raw result next to the split lines: the tests compare lines, and print the raw output
// when a check fails.
struct CheckRun {
    ProcessResult run;
    std::vector<std::string> lines;  // standard output, line by line
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The caller supplies only the keys of the broker table. The account table is left empty, since
// the check is expected to pass without an account id.
std::filesystem::path write_config(const TempDir& dir, const std::string& broker_section) {
    return dir.write("config.toml", "[broker]\n" + broker_section + "\n[account]\n");
}

// Runs the program once with the given configuration and splits its report into lines. The
// configuration path is passed on without being looked at, so a test may name a file that does not
// exist.
CheckRun run_check(const TempDir& dir, const std::filesystem::path& config,
                   std::vector<std::pair<std::string, std::optional<std::string>>> env = {},
                   std::vector<std::string> extra_args = {}) {
    ProcessOptions options;
    // The configuration home points into the test's own directory, so settings of the person
    // running the tests are not picked up.
    options.env = {{"APPDATA", std::nullopt},
                   {"XDG_CONFIG_HOME", (dir / "xdg").string()},
                   {"CORVDESK_DEBUG", std::nullopt}};
    // The caller's entries come after the defaults, in the order given.
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.timeout = kRunTimeout;
    std::vector<std::string> argv{CORVDESK_CLI_PATH, "--config", config.string()};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    // The command goes last, after --config and extra options such as --broker.
    argv.push_back("check");
    CheckRun result{run_process(argv, options), {}};
    result.lines = lines_of(result.run.out);
    return result;
}

// Writes to the platform's credential store, so a test must first make sure that it runs inside
// the private keyring; otherwise the login would land in the user's own store. It returns void
// because ASSERT_TRUE requires that.
void store_login() {
    ASSERT_TRUE(platform_credential_store().store(kUsernameEntry, kUser));
    ASSERT_TRUE(platform_credential_store().store(kPasswordEntry, kPassword));
}

TEST(Check, AgainstTheSimulatorEveryStepHoldsAndNothingLogsIn) {
    // Outside the private keyring the test only starts itself again inside one and returns; the
    // rest of the body belongs to that inner run. This has to come before store_login().
    if (!inside_private_keyring()) return rerun_in_private_keyring();
    store_login();
    SimProcess sim(scenario({frame({paper_accounts("A1")})}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    TempDir dir;
    // The slash at the end is deliberate: the request seen by the simulator must still have the
    // path "/".
    const auto config = write_config(dir, "base_url = \"" + sim.base_url() + "/\"\n");

    const CheckRun check = run_check(dir, config);

    EXPECT_EQ(check.run.exit_code, 0) << check.run.out << check.run.err;
    // ElementsAre fixes the number and the order of the lines as well as their text, so an extra
    // step would fail here too.
    EXPECT_THAT(
        check.lines,
        ElementsAre("configuration file: ok (" + config.string() + ")", "broker type: ok (dxtrade)",
                    "credential store: ok (it holds a login)", "name resolution: ok (127.0.0.1)",
                    "TCP connection: ok (127.0.0.1 port " + std::to_string(sim.port()) + ")",
                    "TLS: skipped (base_url uses http, not https)",
                    "login page: ok (served, with its CSRF token)"));
    // Quiet unless asked otherwise: the steps are the whole report.
    EXPECT_EQ(check.run.err, "");
    // Only the login page was fetched: no login, no stream, no order.
    const auto requests = sim.requests();
    // Stops the test when the count is wrong, because the next lines index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/");
    for (const char* secret : {kPassword, kUser, kCsrfToken}) {
        EXPECT_THAT(check.run.out + check.run.err, Not(HasSubstr(secret)));
    }
}

TEST(Check, WithAClosedPortNamesTheFailingStepAndRunsTheRest) {
    if (!inside_private_keyring()) return rerun_in_private_keyring();
    store_login();
    TempDir dir;
    // The same port goes into the configuration and is looked for in the failure line, which must
    // say where the connection was tried.
    const unsigned short port = closed_port();
    const auto config =
        write_config(dir, "base_url = \"http://127.0.0.1:" + std::to_string(port) + "\"\n");

    const CheckRun check = run_check(dir, config);

    EXPECT_EQ(check.run.exit_code, 1);
    // Still seven lines, as in the successful run: steps that cannot run are reported as skipped,
    // not left out.
    ASSERT_EQ(check.lines.size(), 7u) << check.run.out;
    EXPECT_EQ(check.lines[2], "credential store: ok (it holds a login)");
    // The line ends here without the address that the successful run shows in brackets.
    EXPECT_EQ(check.lines[3], "name resolution: ok");
    EXPECT_THAT(check.lines[4], StartsWith("TCP connection: FAILED: "));
    EXPECT_THAT(check.lines[4], HasSubstr(std::to_string(port)));
    EXPECT_EQ(check.lines[5], "TLS: skipped (needs a TCP connection)");
    EXPECT_EQ(check.lines[6], "login page: skipped (needs a TCP connection)");
}

// The steps before the network do not depend on each other: an empty store and a missing file
// each fail their own step, and what can still run runs.
TEST(Check, WithAnEmptyCredentialStoreSaysHowToFixIt) {
    // No login is stored in this test; it relies on the private keyring starting without one.
    if (!inside_private_keyring()) return rerun_in_private_keyring();
    SimProcess sim(scenario({frame({paper_accounts("A1")})}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    TempDir dir;
    const auto config = write_config(dir, "base_url = \"" + sim.base_url() + "\"\n");

    const CheckRun check = run_check(dir, config);

    EXPECT_EQ(check.run.exit_code, 1);
    ASSERT_EQ(check.lines.size(), 7u) << check.run.out;
    EXPECT_EQ(check.lines[2],
              "credential store: FAILED: it answers, but holds no login: run corvdesk-cli login");
    // Fetching the page needs no login, so this step still succeeds while the exit code is 1.
    EXPECT_EQ(check.lines[6], "login page: ok (served, with its CSRF token)");
}

TEST(Check, WithoutAConfigurationFileStillChecksTheStore) {
    if (!inside_private_keyring()) return rerun_in_private_keyring();
    store_login();
    TempDir dir;
    const CheckRun check = run_check(dir, dir / "missing.toml");

    EXPECT_EQ(check.run.exit_code, 1);
    // There are four lines instead of seven: the network steps differ between brokers, and without
    // the file the broker is unknown, so a single line stands for them all. The store does not
    // depend on the file and is still checked.
    EXPECT_THAT(check.lines,
                ElementsAre("configuration file: FAILED: Config file not found: " +
                                (dir / "missing.toml").string() + ". Copy config.example.toml to " +
                                (dir / "missing.toml").string(),
                            "broker type: skipped (needs the configuration file)",
                            "credential store: ok (it holds a login)",
                            "broker connection: skipped (needs the configuration file)"));
}

// The login page's reply carries a CSRF token, as a DXtrade front page does.
std::string login_page_reply() {
    // No Content-Length is sent: under HTTP/1.0 the body then ends when the server closes the
    // connection.
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
           "<html><head><meta name=\"csrf\" content=\"tok-1\"></head></html>\r\n";
}

// One certificate case. The network lines are regular expressions, so brackets and dots in them
// must be escaped, and {port} must be replaced before matching because the port is known only once
// the server runs.
struct TlsCase {
    const char* name;
    bool trusted;
    int exit_code;
    std::vector<std::string> network_lines;  // {port} stands for the server's port
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const TlsCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckTls : public ::testing::TestWithParam<TlsCase> {};

// A server reached by name, whose certificate is checked against the trusted set: trusted, the
// page is fetched over it; not, the TLS step fails and names the certificate.
TEST_P(CheckTls, ChecksTheCertificate) {
    if (!inside_private_keyring()) return rerun_in_private_keyring();
    const TlsCase& c = GetParam();
    store_login();
    // The check connects three times: TCP alone, TLS, then the page.
    TlsPageServer server(login_page_reply(), 3);
    ASSERT_TRUE(server.ok()) << server.error();
    TempDir dir;
    const std::string port = std::to_string(server.port());
    // The host is a name and not an address, so resolution has work to do and the certificate is
    // checked against a host name.
    const auto config = write_config(dir, "base_url = \"https://localhost:" + port + "/page\"\n");
    // SSL_CERT_FILE and SSL_CERT_DIR are OpenSSL's variables for its trusted certificates. Only
    // the trusted case names the server's certificate. The directory gets no value in either case,
    // so a setting on the test machine cannot decide the result.
    std::vector<std::pair<std::string, std::optional<std::string>>> env{
        {"SSL_CERT_FILE", c.trusted ? std::optional(server.cert_file()) : std::nullopt},
        {"SSL_CERT_DIR", std::nullopt}};

    const CheckRun check = run_check(dir, config, env);

    EXPECT_EQ(check.run.exit_code, c.exit_code) << check.run.out;
    // The configuration, broker type and credential store lines come first, hence the 3 here and
    // the offset of 3 in the loop: with four network lines the report has seven.
    ASSERT_EQ(check.lines.size(), 3 + c.network_lines.size()) << check.run.out;
    for (std::size_t i = 0; i < c.network_lines.size(); ++i) {
        std::string expected = c.network_lines[i];
        if (auto at = expected.find("{port}"); at != std::string::npos) {
            // Six is the length of "{port}". One replacement is enough, as no line holds the mark
            // twice.
            expected.replace(at, 6, port);
        }
        // MatchesRegex has to match the whole line, which is why the failing TLS line has .* at
        // both ends.
        EXPECT_THAT(check.lines[3 + i], MatchesRegex(expected));
    }
}

// The last argument makes each case's name part of the test's name, so a name may contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckTls,
    ::testing::Values(TlsCase{"Trusted",
                              true,
                              0,
                              {"name resolution: ok \\(127\\.0\\.0\\.1\\)",
                               "TCP connection: ok \\(127\\.0\\.0\\.1 port {port}\\)",
                               "TLS: ok \\(certificate verified\\)",
                               "login page: ok \\(served, with its CSRF token\\)"}},
                      TlsCase{
                          "Untrusted",
                          false,
                          1,
                          {"name resolution: ok \\(127\\.0\\.0\\.1\\)",
                           "TCP connection: ok \\(127\\.0\\.0\\.1 port {port}\\)",
                           "TLS: FAILED: .*certificate.*", "login page: skipped \\(needs TLS\\)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// IBKR needs no login: the store is not asked. The handshake names the server version, and the
// API is never started (no client id taken, nothing requested).
TEST(Check, AgainstTheTwsSideShakesHandsOnly) {
    // No private keyring is needed here, because this broker's check leaves the credential store
    // alone.
    SimProcess sim(ibkr::test::paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();
    TempDir dir;
    const std::string address = "127.0.0.1:" + std::to_string(sim.tws_port());
    const auto config = write_config(dir, "broker_type = \"ibkr\"\nbase_url = \"" + sim.base_url() +
                                              "\"\ngateway_address = \"" + address + "\"\n");

    // On Linux the session keyring is reached over D-Bus. Both variables are given no value, and
    // the check must still pass, which it could not if it depended on the store.
    const CheckRun check = run_check(
        dir, config, {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"DISPLAY", std::nullopt}});

    EXPECT_EQ(check.run.exit_code, 0) << check.run.out << check.run.err;
    EXPECT_THAT(
        check.lines,
        ElementsAre("configuration file: ok (" + config.string() + ")", "broker type: ok (ibkr)",
                    "credential store: skipped (the ibkr broker needs no login)",
                    "TCP connection: ok (" + address + ")",
                    "API handshake: ok (server version 176)"));
    // Exactly one handshake may be recorded: a second would mean that the check connected again.
    const auto handshakes = std::ranges::count_if(sim.record_lines(), [](const json& line) {
        return line.value("kind", "") == "tws-handshake";
    });
    EXPECT_EQ(handshakes, 1);
    EXPECT_THAT(sim.tws_messages(), ::testing::IsEmpty());
}

TEST(Check, AgainstAClosedGatewayPortFailsWithTheHint) {
    TempDir dir;
    const std::string address = "127.0.0.1:" + std::to_string(closed_port());
    // The file names no broker type, so the ibkr steps run only because of --broker, and the
    // report must say where the choice came from.
    const auto config = write_config(
        dir, "base_url = \"http://127.0.0.1:1\"\ngateway_address = \"" + address + "\"\n");

    const CheckRun check = run_check(
        dir, config, {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"DISPLAY", std::nullopt}},
        {"--broker", "ibkr"});

    EXPECT_EQ(check.run.exit_code, 1);
    // A failed connection does not shorten the report: the handshake is still listed, as skipped.
    ASSERT_EQ(check.lines.size(), 5u) << check.run.out;
    EXPECT_EQ(check.lines[1], "broker type: ok (ibkr, from --broker)");
    EXPECT_THAT(check.lines[3], StartsWith("TCP connection: FAILED: "));
    EXPECT_THAT(check.lines[3], HasSubstr("is TWS/Gateway running"));
    EXPECT_EQ(check.lines[4], "API handshake: skipped (needs a TCP connection)");
}

}  // namespace
}  // namespace corvdesk::test
