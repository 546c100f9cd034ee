// The whole run of the program: parse, load the configuration, connect, run one command.
#pragma once

#include <ostream>

#include "cli/connect_broker.hpp"

namespace corvdesk::cli {

// Returns the process exit status: 0 when the command ran to its end, 1 on the program's own
// errors, 2 on usage errors. Reports go to `out`, everything else to `err`.
int run_app(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
            const Connector& connect = connect_broker);

}  // namespace corvdesk::cli
