// The DXtrade connect in-process against the simulator, with every wait shortened and the
// connect's own stderr lines kept aside.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/dxtrade/connect_timings.hpp"
#include "integration/sim_scenarios.hpp"
#include "support/sim_process.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk::test {

// Starts from the default timings and overrides eight waits, so a field added to ConnectTimings
// keeps its full length until it is set here too. The drain's read timeout of 100 ms stays below
// its 300 ms window.
inline dxtrade::ConnectTimings short_timings() {
    using namespace std::chrono_literals;
    dxtrade::ConnectTimings t;
    t.open.read_timeout = 2s;
    t.open.collection = 1500ms;
    t.open.accounts_extension = 300ms;
    t.switch_settle = 100ms;
    t.drain_window = 300ms;
    t.drain_read_timeout = 100ms;
    t.after_drain_read_timeout = 2s;
    t.route_save_settle = 50ms;
    return t;
}

inline Config config_for(const SimProcess& sim, std::optional<std::string> target,
                         bool allow_live = false) {
    Config config;
    config.broker.base_url = sim.base_url();
    config.broker.override_username = kUser;
    config.broker.override_password = kPassword;
    // An empty target leaves the configuration without an account id.
    config.account.id = std::move(target);
    config.account.allow_live = allow_live;
    return config;
}

struct Connected {
    BrokerResult<ConnectOutcome> outcome;
    std::string err;
};

inline Connected connect_quietly(const Config& config) {
    // Must exist before the connect starts, or its first lines would escape. The braces below
    // evaluate left to right, and finish() runs once the connect has returned.
    StderrCapture capture;
    auto outcome = dxtrade::connect_with_timings(config, short_timings());
    return {std::move(outcome), capture.finish()};
}

}  // namespace corvdesk::test
