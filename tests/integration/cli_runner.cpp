/*
 * Runs the command-line program once against a simulator and hands back its result for the test to
 * judge. Each run writes a fresh configuration file from the CliSetup, builds the arguments and
 * environment, and waits for the program to end. Checks that hold for every command are made here:
 * no time-out, no start error, no secret in the output, and no login left in the file after a
 * connection attempt. The line helpers at the end search captured output.
 */
#include "integration/cli_runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "integration/sim_scenarios.hpp"

namespace corvdesk::test {
namespace {

// The program's own waits (up to about 30 s) plus the keyring's start-up, with room to spare.
constexpr std::chrono::milliseconds kCliTimeout{120'000};

std::string config_text(const SimProcess& sim, const CliSetup& setup) {
    std::ostringstream text;
    // The trailing slash is how users often write the root; the program drops it.
    text << "[broker]\nbroker_type = \"" << setup.broker_type << "\"\nbase_url = \""
         << setup.base_url.value_or(sim.base_url() + setup.base_path) << "/\"\n";
    // Optional settings are left out of the file when unset, not written as empty values.
    if (setup.gateway_address) text << "gateway_address = \"" << *setup.gateway_address << "\"\n";
    if (setup.client_id) text << "client_id = " << *setup.client_id << "\n";
    if (setup.with_login) {
        text << "username = \"" << kUser << "\"\npassword = \"" << kPassword << "\"\n";
    }
    // In TOML a key belongs to the last table header above it, so every broker key has to be
    // written before this line.
    text << "\n[account]\n";
    if (setup.account_id) text << "id = \"" << *setup.account_id << "\"\n";
    text << "allow_live = " << (setup.allow_live ? "true" : "false") << "\n";
    return text.str();
}

}  // namespace

ProcessResult run_cli(const SimProcess& sim, const std::vector<std::string>& args,
                      const CliSetup& setup) {
    // Lives until the function returns, because the configuration file is read again after the
    // program has ended.
    TempDir dir;
    const auto config = dir.write("config.toml", config_text(sim, setup));
    std::vector<std::string> argv{CORVDESK_CLI_PATH, "--config", config.string()};
    if (setup.private_keyring) {
        // The wrapper script goes to the front and receives the program and all its arguments as
        // its own.
        argv.insert(argv.begin(), std::string(CORVDESK_SOURCE_DIR) + "/scripts/with-keyring.sh");
    }
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.env = {{"CORVDESK_DEBUG", std::nullopt},
                   {"APPDATA", std::nullopt},
                   {"XDG_CONFIG_HOME", (dir / "xdg").string()}};
    // Without the private keyring, the program must not reach the session keyring of the user
    // running the tests.
    if (!setup.private_keyring) {
        options.env.emplace_back("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        options.env.emplace_back("DISPLAY", std::nullopt);
    }
    if (setup.tz) options.env.emplace_back("TZ", *setup.tz);
    for (const auto& [name, value] : setup.env) options.env.emplace_back(name, value);
    // A TLS simulator's private CA is trusted the standard way, unless the case says otherwise.
    const bool trust_named = std::ranges::any_of(
        setup.env, [](const auto& entry) { return entry.first == "SSL_CERT_FILE"; });
    if (sim.tls() && !trust_named) options.env.emplace_back("SSL_CERT_FILE", sim.ca_file());
    options.timeout = kCliTimeout;
    if (setup.terminal_input) {
        options.stdin_terminal = true;
        options.stdin_text = *setup.terminal_input;
    }
    ProcessResult run = run_process(argv, options);
    // EXPECT and not ASSERT, since this function returns a value; the result reaches the test even
    // after a failure here.
    EXPECT_FALSE(run.timed_out) << run.err;
    EXPECT_EQ(run.spawn_error, "");
    // Whatever the command and however it ended, nothing it wrote shows a secret; and once it
    // got as far as connecting, the login it was given has left the file.
    expect_no_secrets(run);
    // Before this message appears the login may still be in the file, for instance when the
    // command stopped earlier, so its removal is checked only afterwards.
    if (setup.with_login && run.err.find("Connecting to ") != std::string::npos) {
        const std::string rewritten = read_file(config);
        EXPECT_EQ(rewritten.find(kPassword), std::string::npos) << rewritten;
        EXPECT_EQ(rewritten.find("password"), std::string::npos) << rewritten;
        EXPECT_EQ(rewritten.find(kUser), std::string::npos) << rewritten;
    }
    return run;
}

void expect_no_secrets(const ProcessResult& run) {
    for (const char* secret : {kPassword, kCsrfToken, kPageCookieValue, kLoginCookieValue}) {
        EXPECT_EQ(run.out.find(secret), std::string::npos) << secret << " on stdout";
        EXPECT_EQ(run.err.find(secret), std::string::npos) << secret << " on stderr";
    }
}

std::vector<std::string> lines_starting_with(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
}

// Compares whole lines and allows others between them: for the text a, b, c the list a, c is
// found, but c, a is not. A line listed twice must occur twice, and an empty list is always found.
bool has_lines_in_order(const std::string& text, const std::vector<std::string>& lines) {
    std::istringstream in(text);
    auto wanted = lines.begin();
    for (std::string line; wanted != lines.end() && std::getline(in, line);) {
        if (line == *wanted) ++wanted;
    }
    return wanted == lines.end();
}

}  // namespace corvdesk::test
