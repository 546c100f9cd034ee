// close: the whole position in one symbol, previewed, confirmed, and followed like an order.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "cli/commands/commands.hpp"
#include "cli/commands/order_flow.hpp"
#include "core/diag/terminal_text.hpp"
#include "core/util/format.hpp"

namespace corvdesk::cli {
namespace {

// Closes a position only when exactly one open one matches the upper-cased symbol; none or several
// end with status 1. The match becomes a closing ticket, which is checked and previewed, and after
// consent the position itself is submitted through place_and_report. A position with zero or no
// quantity does not count as open. The pointers returned here refer into the snapshot's positions
// and hold only while that list is unchanged.
std::vector<const Position*> open_positions_in(const AccountState& state,
                                               const std::string& symbol) {
    std::vector<const Position*> found;
    for (const Position& position : state.positions) {
        if (position.symbol == symbol && position.quantity.value_or(0.0) != 0.0) {
            found.push_back(&position);
        }
    }
    return found;
}

}  // namespace

int run_close(ConnectOutcome& outcome, const CloseArgs& args, CommandIo& io,
              std::chrono::milliseconds window) {
    const std::string symbol = to_upper_unicode(args.symbol);
    const std::vector<const Position*> found = open_positions_in(outcome.state, symbol);
    if (found.empty()) {
        io.err << fmt::format("No open position in {}\n", one_line(symbol));
        return 1;
    }
    if (found.size() > 1) {
        io.err << fmt::format(
            "{} positions in {}: close them one by one in the broker's platform\n", found.size(),
            one_line(symbol));
        return 1;
    }
    // A copy, so the ticket, the preview and the later submission use the same values whatever
    // happens to the snapshot.
    const Position position = *found.front();
    const OrderTicket ticket = closing_ticket(position);
    // Comes before the dry-run exit, so a dry run also reports a ticket the broker does not take.
    if (auto taken = outcome.broker->check_ticket(ticket); !taken) {
        io.err << "Close not sent: " << one_line(taken.error().message) << '\n';
        return 1;
    }
    io.err << fmt::format("Close: {} {} {} MARKET (whole position) {}\n", ticket.side,
                          plain_float(ticket.quantity), one_line(symbol),
                          account_part(outcome.state));
    // Leaves before the question, so a dry run needs neither --yes nor a terminal.
    if (args.dry_run) {
        io.err << "Dry run: nothing was sent.\n";
        return 0;
    }
    switch (ask_consent(io, args.yes, "Close this position? [y/N] ")) {
        case Consent::Given:
            break;
        case Consent::Declined:
            io.err << "Close not sent.\n";
            return 1;
        case Consent::NoTerminal:
            io.err << "Refusing to close a position without confirmation: add --yes\n";
            return 1;
    }
    // The submission is passed as a callback that place_and_report runs; its status becomes the
    // command's.
    return place_and_report(outcome, io, window, OutputFormat::Table, symbol,
                            [&](Broker& broker) { return broker.submit_close(position); });
}

}  // namespace corvdesk::cli
