// probe-history: a diagnostic dump of how the broker answers a request for today's order
// history; the orders go to standard output as raw JSON, everything else is traced on stderr.
#include <chrono>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "cli/commands/commands.hpp"
#include "cli/commands/history_range.hpp"
#include "cli/commands/stream_wait.hpp"
#include "core/diag/terminal_text.hpp"
#include "core/json/json_write.hpp"
#include "core/model/record_json.hpp"
#include "core/util/format.hpp"
#include "core/util/ny_time.hpp"

namespace corvdesk::cli {
namespace {

std::string text_or_unknown(const std::optional<std::string>& value) {
    return value ? one_line(*value) : std::string("?");
}

// Standard output gets one header line per event, then each order as its own JSON document, so the
// output as a whole is not a single JSON value. The flush shows each event as it arrives instead
// of at the end of the window.
void print_orders_event(const event::Orders& orders, CommandIo& io) {
    io.out << "=== ORDERS event: account=" << one_line(orders.account_id)
           << " count=" << orders.orders.size() << " ===\n";
    for (const Order& order : orders.orders) io.out << dump_indented(write_order(order)) << '\n';
    io.out.flush();
}

}  // namespace

int run_probe_history(ConnectOutcome& outcome, CommandIo& io, std::chrono::milliseconds window) {
    const auto& known = outcome.state.orders;
    io.err << "Orders from WS handshake: " << known.size() << '\n';
    for (const Order& order : known) {
        io.err << "  [handshake] " << text_or_unknown(order.instrument) << ' '
               << text_or_unknown(order.status)
               << " chain=" << text_or_unknown(order.order_chain_id) << '\n';
    }

    auto events = start_event_stream(outcome, io);
    if (!events) return 1;
    // Draining before the request keeps events that were already waiting out of the total below.
    // Waiting order events are still mentioned on stderr, by their count only.
    drain_waiting(*events, [&](const BrokerEvent& waiting) {
        if (const auto* orders = std::get_if<event::Orders>(&waiting)) {
            io.err << "[pre-POST ws] got " << orders->orders.size() << " orders\n";
        }
    });

    // One clock reading serves the start of the range, its end and the trace text, so they cannot
    // disagree if midnight passes during the run.
    const auto now = std::chrono::system_clock::now();
    const auto from_ms = new_york_midnight_of_local_today(now);
    if (!from_ms) {
        io.err << "Failed to convert date '" << calendar_date_text(local_date_at(now))
               << "' to ET\n";
        return 1;
    }
    const std::int64_t to_ms = epoch_ms(now);
    io.err << "POST /api/orders/historyToOrders from=" << *from_ms << " to=" << to_ms << " ("
           << new_york_text(*from_ms) << " -> " << local_text_with_offset(now) << ")\n";

    auto requested = outcome.broker->request_order_history(*from_ms, to_ms);
    if (!requested) {
        io.err << "POST failed: " << requested.error().to_string() << '\n';
        return 1;
    }
    io.err << "POST sent, listening for WS response...\n";

    std::size_t total = 0;
    // The window starts after the request has returned, so time spent sending it does not shorten
    // the wait. The steady clock keeps changes of the system time from stretching or cutting it.
    const auto deadline = std::chrono::steady_clock::now() + window;
    while (std::chrono::steady_clock::now() < deadline) {
        auto next = events->receive_until(deadline);
        if (!next) {
            // A timeout is the normal end and passes silently; a lost stream is named, because it
            // ends the wait early. Both lead to the summary and exit status 0.
            if (next.error() == RecvError::Disconnected) io.err << "[ws] disconnected\n";
            break;
        }
        // Heartbeats are dropped without a trace line, as they say nothing about the answer.
        if (std::holds_alternative<event::Heartbeat>(*next)) continue;
        if (const auto* orders = std::get_if<event::Orders>(&*next)) {
            total += orders->orders.size();
            print_orders_event(*orders, io);
            continue;
        }
        // "Discriminant(n)", n the event's place in BrokerEvent, is this line's documented text.
        io.err << "[ws] other event: Discriminant(" << next->index() << ")\n";
    }

    if (total > 0) {
        io.out << "Total orders received: " << total << '\n';
    } else {
        io.out << "No ORDERS events received within " << wait_text(window) << " after POST.\n";
    }
    io.out.flush();
    return 0;
}

}  // namespace corvdesk::cli
