// A first run moves the plaintext login of config.toml into the credential store and rewrites the
// file. Killed at any moment of that (SIGKILL as out of memory or a power cut would, SIGINT as
// Ctrl-C or a closed terminal), it must leave a file that parses, old or new and never a mix, and
// the login in the file or in the store, never in neither; the next run completes the move.
//
// The loop runs CORVDESK_KILLED_RUNS first runs (default 25), each killed 0 to 300 ms after it
// starts (up to a whole run's length on a slower machine), with delays drawn from the seed in
// CORVDESK_KILLED_RUNS_SEED (default: a fresh one, printed). scripts/soak.sh --first-runs N runs
// the long loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include <fmt/format.h>

#include "core/config/config_toml.hpp"
#include "core/credentials/credential_store.hpp"
#include "integration/sim_scenarios.hpp"
#include "support/private_keyring.hpp"
#include "support/process.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"

namespace corvdesk::test {
namespace {

constexpr int kDefaultRuns = 25;
// Kills land 0 to 300 ms after the start, or up to the length of a whole run where that is
// longer (a loaded machine starts the program more slowly), so that some land during the move.
constexpr int kMaxKillDelayMs = 300;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// The login is in the store when both entries hold it (a run killed between the two writes
// leaves only the user name there, which is not a login).
bool login_in_store() {
    auto user = platform_credential_store().read(kUsernameEntry);
    auto password = platform_credential_store().read(kPasswordEntry);
    return user && password && *user == kUser && *password == kPassword;
}

// secret-tool exits 1 when there was nothing to clear, so the store is read back instead.
void clear_store() {
    for (const char* entry : {"username", "password"}) {
        run_process({"secret-tool", "clear", "service", "corvdesk", "entry", entry});
        auto left = platform_credential_store().read(entry);
        ASSERT_FALSE(left) << "the store still holds the " << entry;
        ASSERT_EQ(left.error().kind, CredentialError::Kind::NoEntry) << left.error().description();
    }
}

// What one killed run left behind.
struct Counts {
    int runs = 0, sigint = 0, file_old = 0, file_new = 0, store_full = 0, ended_by_itself = 0;
    int user_stored_file_old = 0;  // killed half-way through the move
    int leftover_temp_files = 0;
};

class KilledFirstRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!inside_private_keyring()) return;
        sim_.emplace(scenario({frame({paper_accounts("A1")})}));
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        // The run after the killed one connects to IBKR at a closed port: the move happens when
        // the file is loaded, before any connect, so that run needs no broker to finish it.
        original_ = fmt::format(
            "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"{}\"\n"
            "gateway_address = \"127.0.0.1:{}\"\nusername = \"{}\"\npassword = \"{}\"\n\n"
            "[account]\nallow_live = false\n",
            sim_->base_url(), closed_port(), kUser, kPassword);
        auto config = parse_config_toml(original_, "config.toml");
        ASSERT_TRUE(config) << config.error();
        config->broker.username.reset();
        config->broker.password.reset();
        auto text = config_to_toml(*config);
        ASSERT_TRUE(text) << text.error();
        rewritten_ = *text;
    }

    ProcessResult run_cli(const std::filesystem::path& config, std::vector<std::string> args,
                          std::optional<std::pair<int, int>> kill = std::nullopt) {
        std::vector<std::string> argv{CORVDESK_CLI_PATH, "--config", config.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessOptions options;
        options.env = {{"CORVDESK_DEBUG", std::nullopt}, {"APPDATA", std::nullopt}};
        if (kill) {
            options.timeout = std::chrono::milliseconds(kill->first);
            options.timeout_signal = kill->second;
        }
        return run_process(argv, options);
    }

    // Both conditions after a run: the file is the old text or the new one (so it parses), and
    // the login is in one of the two places.
    void expect_nothing_lost(const std::filesystem::path& config, const std::string& when) {
        const std::string text = read_file(config);
        EXPECT_TRUE(text == original_ || text == rewritten_) << when << ": the file is\n" << text;
        EXPECT_TRUE(parse_config_toml(text, "config.toml")) << when;
        EXPECT_TRUE(text == original_ || login_in_store()) << when << ": the login is lost";
    }

    // The longest of a few whole first runs (store emptied, login in the file), in milliseconds.
    int whole_run_ms() {
        int longest = 0;
        for (int i = 0; i < 3; ++i) {
            TempDir dir;
            const auto config = dir.write("config.toml", original_);
            clear_store();
            const auto start = std::chrono::steady_clock::now();
            run_cli(config, {"--broker", "ibkr", "-q", "status"});
            const auto took = std::chrono::steady_clock::now() - start;
            longest = std::max(
                longest, static_cast<int>(
                             std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        }
        return longest;
    }

    void one_killed_run(std::mt19937_64& rng, int window_ms, int index, Counts& counts) {
        TempDir dir;
        const auto config = dir.write("config.toml", original_);
        clear_store();
        const int delay = static_cast<int>(rng() % (window_ms + 1));
        const int signal = rng() % 4 == 0 ? SIGINT : SIGKILL;
        const std::string when =
            fmt::format("run {} killed with {} after {} ms", index, strsignal(signal), delay);

        const ProcessResult killed = run_cli(config, {"status"}, std::pair{delay, signal});
        expect_nothing_lost(config, when);

        ++counts.runs;
        counts.sigint += signal == SIGINT;
        counts.ended_by_itself += !killed.timed_out;
        const std::string text = read_file(config);
        counts.file_old += text == original_;
        counts.file_new += text == rewritten_;
        counts.store_full += login_in_store();
        counts.user_stored_file_old +=
            text == original_ && platform_credential_store().read(kUsernameEntry).has_value();
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            counts.leftover_temp_files += entry.path().filename() != "config.toml";
        }

        const ProcessResult next = run_cli(config, {"--broker", "ibkr", "-q", "status"});
        EXPECT_EQ(next.exit_code, 1) << when << ", then:\n" << next.err;
        EXPECT_EQ(read_file(config), rewritten_) << when << ": the next run left the file";
        EXPECT_TRUE(login_in_store()) << when << ": the next run left the store without it";
    }

    std::optional<SimProcess> sim_;
    std::string original_;
    std::string rewritten_;
};

TEST_F(KilledFirstRun, LosesNoLoginAndTheNextRunCompletesTheMove) {
    if (!inside_private_keyring()) return rerun_in_private_keyring(std::chrono::minutes(60));
    const int runs = static_cast<int>(env_number("CORVDESK_KILLED_RUNS", kDefaultRuns));
    const std::uint64_t seed = env_number("CORVDESK_KILLED_RUNS_SEED", std::random_device{}());
    std::cout << "killed first runs: " << runs << ", seed " << seed << std::endl;
    std::mt19937_64 rng(seed);

    const int window_ms = std::max(kMaxKillDelayMs, whole_run_ms());
    std::cout << "kills land 0 to " << window_ms << " ms after the start" << std::endl;

    Counts counts;
    for (int i = 0; i < runs && !HasFailure(); ++i) one_killed_run(rng, window_ms, i, counts);

    std::cout << fmt::format(
                     "runs {} (SIGINT {}), ended before the kill {}; file afterwards old {}, new "
                     "{}; login in the store {}; killed half-way through the move (user name "
                     "stored, file old) {}; left-over temporary files {}; seed {}",
                     counts.runs, counts.sigint, counts.ended_by_itself, counts.file_old,
                     counts.file_new, counts.store_full, counts.user_stored_file_old,
                     counts.leftover_temp_files, seed)
              << std::endl;
}

}  // namespace
}  // namespace corvdesk::test
