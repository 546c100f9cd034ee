// Where a command writes: its report (standard output) and everything else (standard error).
// Passed in so that commands can run in-process in tests.
#pragma once

#include <ostream>

namespace corvdesk::cli {

struct CommandIo {
    std::ostream& out;
    std::ostream& err;
};

}  // namespace corvdesk::cli
