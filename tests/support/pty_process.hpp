// Runs a program on a pseudo-terminal of its own (standard input, output and error all on it),
// as a person at a terminal would: it answers each expected prompt with the given text and
// records everything the terminal showed, the terminal's own echo included.
#pragma once

#include <string>
#include <vector>

#include "support/process.hpp"

namespace corvdesk::test {

// Once `expect` has appeared (after the previous step's), `send` is typed.
struct PtyStep {
    std::string expect;
    std::string send;
};

struct PtyResult : ChildExit {
    std::string transcript;  // what the terminal showed, with its CR LF line ends
    bool timed_out = false;
    std::string error;  // set when the terminal or the program could not be started
    std::size_t steps_done = 0;
};

// `options.stdin_text` is not used: input comes from the steps. `columns` sets the terminal's
// width.
PtyResult run_in_pty(const std::vector<std::string>& argv, const std::vector<PtyStep>& steps,
                     const ProcessOptions& options = {}, unsigned short columns = 120);

}  // namespace corvdesk::test
