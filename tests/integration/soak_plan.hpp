// What one run of the fault soak does: a command of one broker, a fault drawn from the
// simulator's vocabulary (or none), the scenario that plays it, and what the run may end with.
// Both tables (commands and faults) are flat lists: a new command or fault is one more row.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvdesk::test::soak {

using nlohmann::json;
using Rng = std::mt19937_64;

enum class Broker { Dxtrade, Ibkr };

struct SoakRun {
    Broker broker = Broker::Dxtrade;
    std::vector<std::string> args;  // after --config FILE
    std::string fault;              // its name in the vocabulary, "none" without one
    std::string detail;             // what was drawn for it (route, status, action, ...)
    json scenario;
    std::chrono::milliseconds bound{0};  // the longest the run may take
    std::vector<int> statuses;           // the exit statuses it may end with
};

// The run of that seed; the same seed gives the same run. Without faults every run is a clean
// one (a quick check of the documented statuses).
SoakRun plan_run(std::uint64_t run_seed, bool with_faults = true);

// The seed of run `index` of a soak seeded with `seed`.
std::uint64_t run_seed(std::uint64_t seed, std::uint64_t index);

std::string command_text(const SoakRun& run);
const char* broker_name(Broker broker);

}  // namespace corvdesk::test::soak
