// Runs a program as a child process and collects what it wrote and how it ended.
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/spawn.hpp"

namespace corvdesk::test {

inline constexpr std::chrono::milliseconds kDefaultProcessTimeout{60'000};

struct ProcessOptions {
    // Changes to the inherited environment: a value sets the variable, nullopt removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    // Written to the child's standard input, which is then closed; without it the child reads
    // end-of-file at once.
    std::optional<std::string> stdin_text;
    // Standard input is a pseudo-terminal instead of a pipe (`stdin_text` is typed into it,
    // without echo), as when a person runs the program.
    bool stdin_terminal = false;
    std::optional<std::filesystem::path> working_dir;
    // The child (and everything it started in its process group) is killed after this long.
    std::chrono::milliseconds timeout = kDefaultProcessTimeout;
    // The signal that time-out sends. A test that interrupts a run at a chosen moment sends
    // SIGINT here, as a Ctrl-C would; the run then ends as that signal makes it end.
    int timeout_signal = SIGKILL;
};

// How it ended (`exit_code`, `signal`), and what it wrote.
struct ProcessResult : ChildExit {
    std::string out;
    std::string err;
    bool timed_out = false;
    std::string spawn_error;  // set when the program could not be started at all
};

// This process's environment with `options.env` applied, as NAME=value entries.
std::vector<std::string> child_environment(const ProcessOptions& options);

// argv[0] is the program: a path, or a name looked up in PATH.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace corvdesk::test
