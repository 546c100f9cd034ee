// The parsed command line: global options and the one command to run.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "cli/commands/commands.hpp"
#include "cli/program_version.hpp"  // generated: kProgramVersion

namespace corvdesk::cli {

inline constexpr const char* kProgramName = "corvdesk-cli";
inline constexpr const char* kProgramAbout = "Corvane Trader CLI";

// The account reports take the `--output` text of order-history; see `output_format`.
struct StatusCommand {
    std::string output = "table";
};
struct PositionsCommand {
    std::string output = "table";
};
struct OrdersCommand {
    std::string output = "table";
    bool ids = false;  // --ids: the table's "Id" column
};
struct AccountsCommand {
    std::string output = "table";
};
struct ProbeHistoryCommand {};
struct OrderHistoryCommand {
    OrderHistoryArgs args;
};
struct LookupCommand {
    std::vector<std::string> symbols;
};

struct LocateDestinations {};
struct LocateList {};
struct LocateRequest {
    LocateRequestArgs args;
};
struct LocateAccept {
    std::string locate_id;
};
struct LocateDecline {
    std::string locate_id;
};
using LocateCommand =
    std::variant<LocateDestinations, LocateList, LocateRequest, LocateAccept, LocateDecline>;
struct LocateCommandGroup {
    LocateCommand command;
};

// Setting up and checking: these run without connecting to a broker.
struct LoginCommand {
    LoginArgs args;
};
struct LogoutCommand {};
struct CheckCommand {};

struct OrderCommand {
    OrderArgs args;
};
struct CancelCommand {
    CancelArgs args;
};
struct CloseCommand {
    CloseArgs args;
};

using Command =
    std::variant<StatusCommand, PositionsCommand, OrdersCommand, AccountsCommand,
                 ProbeHistoryCommand, OrderHistoryCommand, LookupCommand, LocateCommandGroup,
                 OrderCommand, CancelCommand, CloseCommand, LoginCommand, LogoutCommand,
                 CheckCommand>;

struct Cli {
    std::optional<std::filesystem::path> config;
    std::optional<std::string> broker;
    // --quiet / --no-quiet, the last one given; absent leaves the configuration's choice.
    std::optional<bool> quiet;
    Command command;
};

// Parses the arguments (argv[0] is the program). When the run ends here — help, version or a
// usage error — the parser has printed its text (help and version to `out`, errors and the help
// shown for a missing subcommand to `err`) and the exit status is returned instead: 0 for help
// and version, 2 for every usage error.
std::expected<Cli, int> parse_command_line(int argc, const char* const* argv, std::ostream& out,
                                           std::ostream& err);

}  // namespace corvdesk::cli
