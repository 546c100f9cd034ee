// The short-locate workflow: list destinations and requests, ask for a quote and wait for it on
// the event stream, accept or decline a quote.
#include <chrono>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "cli/commands/commands.hpp"
#include "cli/commands/stream_wait.hpp"
#include "core/diag/countdown.hpp"
#include "core/diag/terminal_text.hpp"
#include "core/util/ascii_case.hpp"
#include "core/util/format.hpp"

namespace corvdesk::cli {
namespace {

// Matches the first column of kListRow; a longer id would push the rest of its row to the right.
constexpr std::size_t kListIdChars = 12;
constexpr std::size_t kListRuleWidth = 76;
// Shared by the heading and the data rows so that they line up. The alignment is spelled out
// because most cells arrive as text, which fmt would otherwise align to the left.
constexpr std::string_view kListRow = "{:<12} {:<8} {:>8} {:>10} {:>12} {:>12} {:>10}\n";

void print_result(const ShortLocateRequest& request, CommandIo& io) {
    io.out << "=== Short Locate Result ===\n";
    io.out << "ID:          " << one_line(request.id) << '\n';
    io.out << "Symbol:      " << one_line(request.symbol) << '\n';
    io.out << "Requested:   " << request.requested_quantity << " shares\n";
    io.out << "Status:      " << to_string(request.status) << '\n';
    // An update may come without a quote. Then the id, symbol, quantity and status are still
    // printed, but no prices and no accept or decline commands.
    if (request.quote) {
        const ShortLocateQuote& quote = *request.quote;
        io.out << "Available:   " << quote.available_quantity << " shares\n";
        io.out << "Rate/Share:  $" << fixed(quote.rate_per_share, 4) << '\n';
        io.out << "Total Cost:  $" << fixed(quote.total_cost, 2) << '\n';
        io.out << "Expires:     " << one_line(quote.expires_at) << '\n';
        io.out << '\n';
        io.out << "To accept:  corvdesk-cli locate accept " << one_line(request.id) << '\n';
        io.out << "To decline: corvdesk-cli locate decline " << one_line(request.id) << '\n';
    }
    io.out.flush();
}

// The quote for `symbol`, or the message that ends the wait without one. The countdown is
// cleared before either is printed.
std::variant<ShortLocateRequest, std::string_view> wait_for_quote(
    EventReceiver& events, const std::string& symbol,
    std::chrono::steady_clock::time_point deadline) {
    // This message and the disconnect message are string literals, so the returned view stays
    // valid after the function ends.
    constexpr std::string_view kTimedOut = "Timed out waiting for locate quote.\n";
    Countdown countdown("Waiting for the locate quote", deadline);
    for (;;) {
        // Tested on every pass, so a steady flow of unrelated events cannot hold the loop past the
        // deadline.
        if (std::chrono::steady_clock::now() >= deadline) return kTimedOut;
        auto next = events.receive_until(deadline);
        if (!next) {
            // Any receive error other than a disconnect is reported as a timeout.
            return next.error() == RecvError::Disconnected ? "WS disconnected.\n" : kTimedOut;
        }
        auto* update = std::get_if<event::ShortLocateUpdate>(&*next);
        if (update == nullptr) continue;
        // The match is by symbol alone and ignores ASCII case. The first update for the symbol
        // ends the wait, whether or not it carries a quote.
        if (!equal_ignoring_ascii_case(update->request.symbol, symbol)) continue;
        return std::move(update->request);
    }
}

}  // namespace

int run_locate_destinations(const ConnectOutcome& outcome, CommandIo& io) {
    const auto& destinations = outcome.state.short_locate_destinations;
    if (destinations.empty()) {
        io.out << "No short locate destinations available.\n";
        return 0;
    }
    io.out << "=== Short Locate Destinations ===\n";
    for (const std::string& destination : destinations) {
        io.out << "  " << one_line(destination) << '\n';
    }
    return 0;
}

int run_locate_list(const ConnectOutcome& outcome, CommandIo& io) {
    const auto& requests = outcome.state.short_locate_requests;
    if (requests.empty()) {
        io.out << "No short locate requests.\n";
        return 0;
    }
    io.out << fmt::format(fmt::runtime(kListRow), "ID", "Symbol", "ReqQty", "Status", "AvailQty",
                          "Rate/Share", "TotalCost");
    io.out << std::string(kListRuleWidth, '-') << '\n';
    for (const ShortLocateRequest& request : requests) {
        // Placeholders for a request without a quote, so the row keeps all seven columns.
        std::string available = "--";
        std::string rate = "--";
        std::string cost = "--";
        if (request.quote) {
            available = std::to_string(request.quote->available_quantity);
            rate = fixed(request.quote->rate_per_share, 4);
            cost = fixed(request.quote->total_cost, 2);
        }
        io.out << fmt::format(fmt::runtime(kListRow),
                              one_line(first_chars(request.id, kListIdChars)),
                              one_line(request.symbol), request.requested_quantity,
                              to_string(request.status), available, rate, cost);
    }
    return 0;
}

// Checks the input, opens the stream, sends the request and waits for the answer. Progress and
// errors go to io.err and only the result goes to io.out, so the output can be piped. The status
// is 1 when the request could not be issued; once it is issued the status is 0, even if the wait
// ends without a quote.
int run_locate_request(ConnectOutcome& outcome, const LocateRequestArgs& args, CommandIo& io,
                       std::chrono::milliseconds window) {
    if (args.quantity <= 0) {
        io.err << "Quantity must be a positive number.\n";
        return 1;
    }
    // A destination given by the user is used without a check against the known list. Otherwise
    // the first known one is taken and named to the user; with none known, the command ends before
    // anything is sent.
    std::string destination;
    if (args.destination) {
        destination = *args.destination;
    } else if (!outcome.state.short_locate_destinations.empty()) {
        destination = outcome.state.short_locate_destinations.front();
        io.err << "Using destination: " << one_line(destination) << '\n';
    } else {
        io.err << "No short locate destinations available. Cannot submit request.\n";
        return 1;
    }
    const std::string symbol = to_upper_unicode(args.symbol);
    io.err << "Requesting short locate: " << symbol << " x " << args.quantity << " shares via "
           << one_line(destination) << "...\n";

    // The stream has to be open before the request goes out, or a fast quote could arrive with
    // nobody listening.
    auto events = start_event_stream(outcome, io);
    if (!events) return 1;
    // Belongs between opening the stream and sending: an update already queued for the same symbol
    // would pass for the answer, and draining after the send could throw away the real quote.
    drain_waiting(*events);

    auto issued = outcome.broker->issue_short_locate(symbol, args.quantity, destination);
    if (!issued) {
        io.err << "Request failed: " << issued.error().to_string() << '\n';
        return 1;
    }

    // Taken after the broker call, so the time that call needs does not shorten the wait. The
    // steady clock keeps changes of the system time out of it.
    const auto deadline = std::chrono::steady_clock::now() + window;
    io.err << "Waiting for quote (up to " << wait_text(window) << ")...\n";
    const auto answer = wait_for_quote(*events, symbol, deadline);
    if (const auto* quoted = std::get_if<ShortLocateRequest>(&answer)) {
        print_result(*quoted, io);
    } else {
        io.err << std::get<std::string_view>(answer);
    }
    return 0;
}

// Relies on the broker call's own result: no event stream is opened, and the id is passed on as
// typed.
int run_locate_accept(ConnectOutcome& outcome, const std::string& locate_id, CommandIo& io) {
    auto accepted = outcome.broker->accept_short_locate(locate_id);
    if (!accepted) {
        io.err << "Failed to accept locate " << locate_id << ": " << accepted.error().to_string()
               << '\n';
        return 1;
    }
    io.out << "Locate " << locate_id << " accepted.\n";
    return 0;
}

int run_locate_decline(ConnectOutcome& outcome, const std::string& locate_id, CommandIo& io) {
    auto declined = outcome.broker->decline_short_locate(locate_id);
    if (!declined) {
        io.err << "Failed to decline locate " << locate_id << ": " << declined.error().to_string()
               << '\n';
        return 1;
    }
    io.out << "Locate " << locate_id << " declined.\n";
    return 0;
}

}  // namespace corvdesk::cli
