#include "cli/app.hpp"

#include <fmt/format.h>

#include <iostream>
#include <utility>

#include "cli/command_line.hpp"
#include "cli/commands/commands.hpp"
#include "cli/line_filter_stream.hpp"
#include "cli/terminal_input.hpp"
#include "core/config/config.hpp"
#include "core/diag/phase_timing.hpp"
#include "core/diag/quiet.hpp"
#include "core/diag/stderr_text.hpp"
#include "core/diag/terminal_text.hpp"

namespace corvdesk::cli {
namespace {

constexpr int kErrorStatus = 1;

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

int run_locate(ConnectOutcome& outcome, const LocateCommand& command, CommandIo& io) {
    return std::visit(
        Overloaded{
            [&](const LocateDestinations&) { return run_locate_destinations(outcome, io); },
            [&](const LocateList&) { return run_locate_list(outcome, io); },
            [&](const LocateRequest& c) { return run_locate_request(outcome, c.args, io); },
            [&](const LocateAccept& c) { return run_locate_accept(outcome, c.locate_id, io); },
            [&](const LocateDecline& c) { return run_locate_decline(outcome, c.locate_id, io); },
        },
        command);
}

int run_command(ConnectOutcome& outcome, const Command& command, CommandIo& io) {
    return std::visit(
        Overloaded{
            [&](const StatusCommand& c) {
                return run_status(outcome, io, output_format(c.output));
            },
            [&](const PositionsCommand& c) {
                return run_positions(outcome, io, output_format(c.output));
            },
            [&](const OrdersCommand& c) {
                return run_orders(outcome, io, output_format(c.output), c.ids);
            },
            [&](const AccountsCommand& c) {
                return run_accounts(outcome, io, output_format(c.output));
            },
            [&](const ProbeHistoryCommand&) { return run_probe_history(outcome, io); },
            [&](const OrderHistoryCommand& c) { return run_order_history(outcome, c.args, io); },
            [&](const LookupCommand& c) { return run_lookup(outcome, c.symbols, io); },
            [&](const LocateCommandGroup& c) { return run_locate(outcome, c.command, io); },
            [&](const OrderCommand& c) { return run_order(outcome, c.args, io); },
            [&](const CancelCommand& c) { return run_cancel(outcome, c.args, io); },
            [&](const CloseCommand& c) { return run_close(outcome, c.args, io); },
            [&](const auto&) { return kErrorStatus; },  // run before connecting
        },
        command);
}

// The commands that look after the login or check the set-up instead of using a broker.
std::optional<int> run_without_connecting(const Cli& cli, CommandIo& io) {
    if (const auto* login = std::get_if<LoginCommand>(&cli.command)) {
        return run_login(login->args, platform_credential_store(), io);
    }
    if (std::holds_alternative<LogoutCommand>(cli.command)) {
        return run_logout(platform_credential_store(), io);
    }
    if (std::holds_alternative<CheckCommand>(cli.command)) {
        // The steps are the report; the wire trace of the login page would bury them, so it
        // shows only with --no-quiet.
        set_quiet(cli.quiet.value_or(true));
        return run_check({cli.config, cli.broker}, platform_credential_store(),
                         {check_broker_reach, broker_needs_login}, io);
    }
    return std::nullopt;
}

// Asks at the terminal: the prompt goes straight to standard error (a partial line would wait
// in the line filter), the answer is one line of standard input.
AskTerminal terminal_ask(std::ostream& raw_err) {
    return [&raw_err](std::string_view prompt) -> std::optional<std::string> {
        if (!stdin_is_terminal()) return std::nullopt;
        raw_err << escape_control_chars(prompt) << std::flush;
        auto line = read_stdin_line();
        if (!line) return std::nullopt;
        return std::move(*line);
    };
}

int run_filtered(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                 std::ostream& raw_err, const Connector& connect) {
    auto cli = parse_command_line(argc, argv, out, err);
    if (!cli) return cli.error();
    CommandIo io{out, err, terminal_ask(raw_err)};
    if (auto status = run_without_connecting(*cli, io)) {
        out << std::flush;
        return *status;
    }

    auto config = load_config(cli->config);
    if (!config) {
        err << fmt::format("Error loading config: {}\n", config.error()) << std::flush;
        return kErrorStatus;
    }
    mark_phase("config");

    if (cli->broker) {
        auto type = broker_type_from_text(*cli->broker);
        if (!type) {
            err << fmt::format("Unknown broker type '{}' (expected: dxtrade, ibkr)\n", *cli->broker)
                << std::flush;
            return kErrorStatus;
        }
        config->broker.broker_type = *type;
    }
    // Before the first line that quiet mode could drop, and on every run, so that in-process
    // runs do not inherit the previous one's choice.
    set_quiet(cli->quiet.value_or(config->ui.quiet.value_or(false)));

    err << fmt::format("Connecting to {} ({})...\n", config->broker.base_url,
                       display_name(config->broker.broker_type))
        << std::flush;
    auto outcome = connect(*config);
    if (!outcome) {
        err << fmt::format("Connection failed: {}\n", outcome.error().to_string()) << std::flush;
        return kErrorStatus;
    }
    mark_phase("connected");

    const int status = run_command(*outcome, cli->command, io);
    out << std::flush;
    mark_phase("reported");
    // The outcome is dropped here; the broker is never told to disconnect, its background
    // threads end with the process.
    return status;
}

}  // namespace

int run_app(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
            const Connector& connect) {
    mark_phase("main");
    // Reports and messages carry server text: neither may drive the terminal, and standard error
    // gets the same masking as the lines the core writes itself.
    LineFilterStream safe_out(out,
                              [](std::string_view line) { return escape_control_chars(line); });
    LineFilterStream safe_err(err, [](std::string_view line) { return stderr_text(line); });
    return run_filtered(argc, argv, safe_out, safe_err, err, connect);
}

}  // namespace corvdesk::cli
