// Runs the built corvdesk-cli against a simulator, inside its own private Secret Service (unless
// the setup leaves it out), with a config file that can carry the login in plain text (the program
// moves it into the store).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/process.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"

namespace corvdesk::test {

struct CliSetup {
    std::optional<std::string> account_id;
    bool allow_live = false;
    bool with_login = true;  // plaintext user name and password in the config file
    std::optional<std::string> tz;
    std::string base_path;                // appended to the simulator's root ("/dx")
    std::optional<std::string> base_url;  // instead of the simulator's root
    std::vector<std::pair<std::string, std::string>> env;  // more environment for the run
    // Without it the program runs with no session bus at all, so it cannot reach any
    // credential store (IBKR needs none).
    bool private_keyring = true;
    std::string broker_type = "dxtrade";
    // The IBKR connector's settings: written to the file when set.
    std::optional<std::string> gateway_address;
    std::optional<std::int32_t> client_id;
    // Standard input is a terminal on which this is typed (a person answering a prompt).
    std::optional<std::string> terminal_input;
};

inline CliSetup with_target(std::string account) {
    CliSetup setup;
    setup.account_id = std::move(account);
    return setup;
}
inline CliSetup live_allowed() {
    CliSetup setup;
    setup.allow_live = true;
    return setup;
}
inline CliSetup under_path(std::string base_path) {
    CliSetup setup;
    setup.base_path = std::move(base_path);
    return setup;
}
inline CliSetup in_zone(std::string tz) {
    CliSetup setup;
    setup.tz = std::move(tz);
    return setup;
}

// IBKR through the simulator's TWS side, with neither a login nor a credential store (IBKR needs
// none). The configuration still names DXtrade: the run chooses IBKR with --broker.
inline CliSetup ibkr_setup(const SimProcess& sim) {
    CliSetup setup;
    setup.with_login = false;
    setup.private_keyring = false;
    setup.gateway_address = "127.0.0.1:" + std::to_string(sim.tws_port());
    return setup;
}

// The two ways a table of end-to-end cases runs: http/ws and https/wss (run_cli then trusts the
// simulator's private CA through SSL_CERT_FILE).
inline const auto kTransports = ::testing::Values(SimTransport::Plain, SimTransport::Tls);

inline std::string transport_param_name(const ::testing::TestParamInfo<SimTransport>& info) {
    return transport_name(info.param);
}

// Also checks what every run must keep: no secret on either output (expect_no_secrets) and,
// once the run got as far as connecting, no plaintext login left in the configuration file.
ProcessResult run_cli(const SimProcess& sim, const std::vector<std::string>& args,
                      const CliSetup& setup = {});

// Neither the password, nor a cookie value, nor the CSRF token shows up in what the run wrote.
void expect_no_secrets(const ProcessResult& run);

// The lines of `text` that start with `prefix`, in order.
std::vector<std::string> lines_starting_with(const std::string& text, const std::string& prefix);

// True when each of `lines` is a whole line of `text`, each after the one before it. Lines from
// other threads (the stream thread's late trace) may come between them or after the last one.
bool has_lines_in_order(const std::string& text, const std::vector<std::string>& lines);

}  // namespace corvdesk::test
