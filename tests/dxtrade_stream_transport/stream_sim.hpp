// The simulator for one transport test, with its recorded stream traffic.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/sim_process.hpp"

namespace corvdesk::test {

class StreamSim {
  public:
    // Starts the simulator with `scenario`; fails the current test if it cannot.
    explicit StreamSim(const nlohmann::json& scenario);

    std::string base_url() const { return process_.base_url(); }

    // Recorded stream entries of one kind ("ws-rx", "ws-close", "ws-end"), in order; for
    // "ws-upgrade" the recorded upgrade requests to the connector path.
    std::vector<nlohmann::json> records(std::string_view kind) const;
    // Waits until at least `count` entries of that kind are recorded; returns what is there.
    std::vector<nlohmann::json> wait_for_records(
        std::string_view kind, std::size_t count,
        std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // A loopback URL on which nothing listens.
    static std::string unused_base_url();

  private:
    SimProcess process_;
};

}  // namespace corvdesk::test
