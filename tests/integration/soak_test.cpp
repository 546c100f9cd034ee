// The fault soak: many runs of the real program against the simulator, each a random command of
// either broker with a random fault from the simulator's vocabulary (or none). Every run must end
// by itself within its bound, with a status the documentation allows, without a signal, a
// sanitizer report or a planted secret in its output, and leave a configuration file that parses
// and holds no plaintext login.
//
// Runs only when CORVDESK_SOAK_RUNS is set (scripts/soak.sh N). CORVDESK_SOAK_SEED repeats a soak
// (the seed is printed), CORVDESK_SOAK_ONLY=I runs only its run I, CORVDESK_SOAK_JOBS runs that
// many at a time (default 4: most of a run is waiting), CORVDESK_SOAK_FAULTS=0 leaves every fault
// out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "core/config/config_toml.hpp"
#include "integration/sim_scenarios.hpp"
#include "integration/soak_plan.hpp"
#include "support/private_keyring.hpp"
#include "support/process.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"

namespace corvdesk::test::soak {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Past its bound a run is a violation; this much later it is killed as hung.
constexpr milliseconds kHangGuard{60'000};

// Unset and empty both count as absent, so callers can supply a default with value_or, while "0"
// is a real value. That is how CORVDESK_SOAK_FAULTS=0 differs from leaving it out. strtoull stops
// at the first character that is not a digit: "12x" gives 12.
std::optional<std::uint64_t> env_number(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    return std::strtoull(text, nullptr, 10);
}

// One slot of run_all's result. The defaults stand for a run whose program was not started:
// exit_code stays -1, which outcome_column counts as "other", and an entry in violations says why.
struct Outcome {
    std::uint64_t index = 0;
    std::uint64_t seed = 0;
    SoakRun run;
    int exit_code = -1;
    int signal = 0;
    milliseconds took{0};
    // Empty means the run passed. One entry or ten, print_violations counts the run once.
    std::vector<std::string> violations;
};

std::string config_text(const SoakRun& run, const SimProcess& sim) {
    std::string text = fmt::format("[broker]\nbroker_type = \"{}\"\nbase_url = \"{}\"\n",
                                   broker_name(run.broker), sim.base_url());
    // Keys belong to the last table header above them, so this line and the login have to come
    // before "[account]" to land in [broker].
    if (run.broker == Broker::Ibkr)
        text += fmt::format("gateway_address = \"127.0.0.1:{}\"\n", sim.tws_port());
    // The planted secret: every run is a first run that moves this login into the store.
    text += fmt::format("username = \"{}\"\npassword = \"{}\"\n\n[account]\nallow_live = false\n",
                        kUser, kPassword);
    return text;
}

// Each sanitizer writes its report into the run's folder, so a report names its run.
void report_into(ProcessOptions& options, const TempDir& dir) {
    // Each sanitizer runtime reads only its own variable, so setting all four works without
    // knowing which one the program was built with.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* inherited = std::getenv(name);
        // Inherited options are kept and log_path is added last, so it wins over an inherited one:
        // "halt_on_error=1" becomes "halt_on_error=1:log_path=<folder>/sanitizer".
        std::string value = inherited != nullptr ? std::string(inherited) + ":" : std::string();
        options.env.emplace_back(name, value + "log_path=" + (dir / "sanitizer").string());
    }
}

// Judges what the run left in its folder, so it needs the program to have ended and the folder to
// be still there.
void check_files(const TempDir& dir, const ProcessResult& result,
                 std::vector<std::string>& violations) {
    const std::string config = read_file(dir / "config.toml");
    if (auto parsed = parse_config_toml(config, "config.toml"); !parsed)
        violations.push_back("the configuration no longer parses: " + parsed.error());
    // A run that ended before it announced a connection may still hold the login it was given, so
    // only runs that got that far are held to this rule.
    if (result.err.find("Connecting to ") != std::string::npos &&
        config.find(kPassword) != std::string::npos)
        violations.push_back("the plaintext login is still in the configuration");
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        // The runtime appends the process id to log_path, so the reports are found by their prefix
        // and there may be several.
        if (entry.path().filename().string().starts_with("sanitizer")) {
            violations.push_back("sanitizer report: " + read_file(entry.path()).substr(0, 2000));
        }
    }
}

// Reads o.took and o.run, so both must be filled in before the call.
void check_result(Outcome& o, const ProcessResult& result) {
    auto& v = o.violations;
    if (!result.spawn_error.empty()) v.push_back("could not start: " + result.spawn_error);
    // At most one of these three is reported. The timeout comes first, so a run killed for hanging
    // is not reported again for the way it ended.
    if (result.timed_out) {
        v.push_back(fmt::format("hung: killed after {} ms", o.took.count()));
    } else if (result.signal != 0) {
        v.push_back(
            fmt::format("ended by signal {} ({})", result.signal, strsignal(result.signal)));
    } else if (std::find(o.run.statuses.begin(), o.run.statuses.end(), result.exit_code) ==
               o.run.statuses.end()) {
        v.push_back(fmt::format("exit status {}", result.exit_code));
    }
    // Separate from the chain above: a run that ended by itself with a good status can still be
    // too slow, and a hung one gets this entry as well.
    if (o.took > o.run.bound)
        v.push_back(fmt::format("took {} ms, over its bound of {} ms", o.took.count(),
                                o.run.bound.count()));
    // The whole output is searched, not just the tails kept below.
    for (const char* secret : {kPassword, kCsrfToken, kPageCookieValue, kLoginCookieValue}) {
        if (result.out.find(secret) != std::string::npos) v.push_back("secret on stdout");
        if (result.err.find(secret) != std::string::npos) v.push_back("secret on stderr");
    }
    // The min keeps the subtraction from wrapping on short output: 200 bytes give offset 0 and are
    // kept whole, 5000 bytes of stdout give offset 3500.
    if (!v.empty()) {
        v.push_back(
            "--- stdout (end) ---\n" +
            result.out.substr(result.out.size() - std::min<std::size_t>(result.out.size(), 1500)));
        v.push_back(
            "--- stderr (end) ---\n" +
            result.err.substr(result.err.size() - std::min<std::size_t>(result.err.size(), 3000)));
    }
}

// Plans, plays and judges one run. Each call has its own simulator and folder, which is what lets
// run_all make several calls at a time.
Outcome one_run(std::uint64_t soak_seed, std::uint64_t index, bool with_faults) {
    Outcome o;
    o.index = index;
    // Depends on the soak's seed and the index alone, so run 17 is the same in a full soak, with
    // CORVDESK_SOAK_ONLY=17 and with another number of jobs.
    o.seed = run_seed(soak_seed, index);
    o.run = plan_run(o.seed, with_faults);
    SimProcess sim(o.run.scenario);
    // Counts as a violation, not as a skipped run, so a soak cannot pass without having played its
    // scenarios.
    if (!sim.ok()) {
        o.violations.push_back("the simulator did not start: " + sim.error());
        return o;
    }
    TempDir dir;
    const auto config = dir.write("config.toml", config_text(o.run, sim));
    std::vector<std::string> argv{CORVDESK_CLI_PATH, "--config", config.string()};
    argv.insert(argv.end(), o.run.args.begin(), o.run.args.end());
    ProcessOptions options;
    // This assignment replaces the whole list, so report_into, which appends to it, has to come
    // after.
    options.env = {{"CORVDESK_DEBUG", std::nullopt},
                   {"APPDATA", std::nullopt},
                   {"XDG_CONFIG_HOME", (dir / "xdg").string()}};
    report_into(options, dir);
    // The gap tells slow from hung: with a bound of 30 s, a run that ends after 40 s is over its
    // bound, and one still going at 90 s is killed.
    options.timeout = o.run.bound + kHangGuard;

    // Taken after the simulator is up, so its start does not count against the bound.
    const auto start = Clock::now();
    const ProcessResult result = run_process(argv, options);
    o.took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    o.exit_code = result.exit_code;
    o.signal = result.signal;
    check_result(o, result);
    check_files(dir, result, o.violations);
    return o;
}

// Outcomes stand in the order of `indexes`, whichever run ends first. `jobs` must be at least 1:
// without a worker the outcomes would stay at their defaults.
std::vector<Outcome> run_all(std::uint64_t seed, std::vector<std::uint64_t> indexes, int jobs,
                             bool with_faults) {
    // Sized before the threads start: each worker writes only the elements it took, so no lock is
    // needed and nothing moves under them.
    std::vector<Outcome> outcomes(indexes.size());
    std::atomic<std::size_t> next{0};
    std::mutex progress_lock;
    std::size_t done = 0;
    auto worker = [&] {
        // The atomic increment gives each position to one worker. With three runs and two workers,
        // 0, 1 and 2 are played, and drawing 3 and 4 ends the loops.
        for (std::size_t i = next++; i < indexes.size(); i = next++) {
            outcomes[i] = one_run(seed, indexes[i], with_faults);
            // Guards `done` and the progress line; the run itself is over by now, so workers do
            // not wait for each other's runs.
            const std::lock_guard lock(progress_lock);
            if (++done % 50 == 0) std::cerr << "soak: " << done << " runs done" << std::endl;
        }
    };
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j) threads.emplace_back(worker);
    // The workers hold references to this function's locals, so all must end before it returns.
    for (auto& t : threads) t.join();
    return outcomes;
}

// The signal is looked at first, since the exit status means nothing for a run that a signal
// ended. The labels must match the columns of print_table, or a count would not be shown.
std::string outcome_column(const Outcome& o) {
    if (o.signal != 0) return "signal";
    if (o.exit_code >= 0 && o.exit_code <= 3) return fmt::format("exit {}", o.exit_code);
    return "other";
}

void print_table(const std::vector<Outcome>& outcomes, std::uint64_t seed, int jobs,
                 milliseconds took) {
    const std::vector<std::string> columns = {"exit 0", "exit 1", "exit 2",
                                              "exit 3", "signal", "other"};
    std::map<std::string, std::map<std::string, int>> rows;
    for (const Outcome& o : outcomes) {
        const std::string row = fmt::format("{} {}", broker_name(o.run.broker), o.run.fault);
        ++rows[row]["runs"];
        ++rows[row][outcome_column(o)];
        ++rows["total"]["runs"];
        ++rows["total"][outcome_column(o)];
    }
    std::cout << fmt::format("fault soak: {} runs, seed {}, {} at a time, {:.1f} min\n",
                             outcomes.size(), seed, jobs, took.count() / 60000.0);
    std::cout << fmt::format("{:<26}{:>6}", "broker / fault", "runs");
    for (const auto& c : columns) std::cout << fmt::format("{:>8}", c);
    std::cout << "\n";
    // Not const, because counts[c] adds a zero for an outcome the row did not have.
    for (auto& [name, counts] : rows) {
        // "total" is sorted in among the other rows, so it is passed over here and printed last.
        if (name == "total") continue;
        std::cout << fmt::format("{:<26}{:>6}", name, counts["runs"]);
        for (const auto& c : columns) std::cout << fmt::format("{:>8}", counts[c]);
        std::cout << "\n";
    }
    std::cout << fmt::format("{:<26}{:>6}", "total", rows["total"]["runs"]);
    for (const auto& c : columns) std::cout << fmt::format("{:>8}", rows["total"][c]);
    std::cout << "\n";
}

void print_longest(const std::vector<Outcome>& outcomes) {
    // max_element gives end() for an empty vector, which must not be dereferenced below.
    if (outcomes.empty()) return;
    auto ratio = [](const Outcome& o) {
        return static_cast<double>(o.took.count()) / static_cast<double>(o.run.bound.count());
    };
    const auto longest =
        std::max_element(outcomes.begin(), outcomes.end(),
                         [](const Outcome& a, const Outcome& b) { return a.took < b.took; });
    // Often another run than the longest: 50 s of 120 s is 42%, while 9 s of 10 s is 90%.
    const auto closest =
        std::max_element(outcomes.begin(), outcomes.end(),
                         [&](const Outcome& a, const Outcome& b) { return ratio(a) < ratio(b); });
    for (const auto& [label, o] :
         {std::pair{"longest run", longest}, {"closest to its bound", closest}}) {
        std::cout << fmt::format(
            "{}: {:.1f} s of its {:.0f} s bound ({:.0f}%), run {} ({}, {}{}{})\n", label,
            o->took.count() / 1000.0, o->run.bound.count() / 1000.0, 100 * ratio(*o), o->index,
            command_text(o->run), o->run.fault, o->run.detail.empty() ? "" : ": ", o->run.detail);
    }
}

// Returns the number of runs with a violation, not of messages. The header line carries the two
// variables that, with CORVDESK_SOAK_RUNS set as well, play that run again.
int print_violations(const std::vector<Outcome>& outcomes, std::uint64_t seed) {
    int count = 0;
    for (const Outcome& o : outcomes) {
        if (o.violations.empty()) continue;
        ++count;
        std::cout << fmt::format(
            "VIOLATION run {} (CORVDESK_SOAK_SEED={} CORVDESK_SOAK_ONLY={}): {}, fault {}{}{}, "
            "exit {} signal {} in {} ms\n",
            o.index, seed, o.index, command_text(o.run), o.run.fault,
            o.run.detail.empty() ? "" : ": ", o.run.detail, o.exit_code, o.signal, o.took.count());
        for (const auto& v : o.violations) std::cout << "  " << v << "\n";
    }
    std::cout << "violations: " << count << std::endl;
    return count;
}

TEST(Soak, MixedFaultsOverBothBrokers) {
    const auto runs = env_number("CORVDESK_SOAK_RUNS");
    if (!runs) GTEST_SKIP() << "runs only when CORVDESK_SOAK_RUNS is set (scripts/soak.sh N)";
    // Comes before the seed is drawn, so only the process that goes on to do the runs picks and
    // prints one.
    if (!inside_private_keyring()) return rerun_in_private_keyring(std::chrono::hours(12));
    const std::uint64_t seed = env_number("CORVDESK_SOAK_SEED").value_or(std::random_device{}());
    const int jobs = static_cast<int>(env_number("CORVDESK_SOAK_JOBS").value_or(4));
    // Printed and flushed before the first run, so a soak that is cut short can still be repeated.
    std::cout << "fault soak seed " << seed << std::endl;

    std::vector<std::uint64_t> indexes;
    // Takes precedence over the number of runs, and the index need not be below it.
    if (const auto only = env_number("CORVDESK_SOAK_ONLY")) {
        indexes.push_back(*only);
    } else {
        for (std::uint64_t i = 0; i < *runs; ++i) indexes.push_back(i);
    }
    const auto start = Clock::now();
    const bool with_faults = env_number("CORVDESK_SOAK_FAULTS").value_or(1) != 0;
    const std::vector<Outcome> outcomes = run_all(seed, indexes, std::max(jobs, 1), with_faults);
    print_table(outcomes, seed, jobs,
                std::chrono::duration_cast<milliseconds>(Clock::now() - start));
    print_longest(outcomes);
    // Asserted last, so the table and the violations are printed in full before the test fails.
    EXPECT_EQ(print_violations(outcomes, seed), 0);
}

}  // namespace
}  // namespace corvdesk::test::soak
