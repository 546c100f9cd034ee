// Placeholders for the commands that listen on the event stream; each is replaced by its own
// file (order_history.cpp, lookup.cpp, locate.cpp, probe_history.cpp) as it is built.
#include "cli/commands/commands.hpp"

namespace corvdesk::cli {
namespace {
int not_built(CommandIo& io) {
    io.err << "This command is not available yet.\n";
    return 1;
}
}  // namespace

int run_order_history(ConnectOutcome&, const OrderHistoryArgs&, CommandIo& io,
                      std::chrono::milliseconds) {
    return not_built(io);
}
int run_lookup(ConnectOutcome&, const std::vector<std::string>&, CommandIo& io) {
    return not_built(io);
}
int run_probe_history(ConnectOutcome&, CommandIo& io, std::chrono::milliseconds) {
    return not_built(io);
}
int run_locate_destinations(const ConnectOutcome&, CommandIo& io) { return not_built(io); }
int run_locate_list(const ConnectOutcome&, CommandIo& io) { return not_built(io); }
int run_locate_request(ConnectOutcome&, const LocateRequestArgs&, CommandIo& io,
                       std::chrono::milliseconds) {
    return not_built(io);
}
int run_locate_accept(ConnectOutcome&, const std::string&, CommandIo& io) { return not_built(io); }
int run_locate_decline(ConnectOutcome&, const std::string&, CommandIo& io) {
    return not_built(io);
}
}  // namespace corvdesk::cli
