// Where a command writes: its report (standard output) and everything else (standard error), and
// how it asks the person at the terminal. Passed in so that commands can run in-process in tests.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace corvdesk::cli {

// Writes `prompt` and reads one line of answer from the terminal; none when nobody can answer
// (standard input is not a terminal, or it ended).
using AskTerminal = std::function<std::optional<std::string>(std::string_view prompt)>;

struct CommandIo {
    std::ostream& out;
    std::ostream& err;
    AskTerminal ask = nullptr;  // none: there is no terminal
};

}  // namespace corvdesk::cli
