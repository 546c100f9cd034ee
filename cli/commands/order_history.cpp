// order-history: asks the broker to push the orders of a date range, collects them until the
// broker marks the end of its history (or for a fixed window, for a broker that gives no end)
// and prints them as a table, CSV or JSON.
#include <chrono>
#include <utility>
#include <variant>
#include <vector>

#include "cli/commands/commands.hpp"
#include "cli/commands/history_range.hpp"
#include "cli/commands/order_report.hpp"
#include "cli/commands/output_format.hpp"
#include "cli/commands/stream_wait.hpp"
#include "core/diag/countdown.hpp"
#include "core/util/ny_time.hpp"

namespace corvdesk::cli {
namespace {

std::vector<Order> collect_orders(EventReceiver& events, std::chrono::milliseconds window) {
    std::vector<Order> collected;
    const auto deadline = std::chrono::steady_clock::now() + window;
    Countdown countdown("Waiting for the order history", deadline);
    while (std::chrono::steady_clock::now() < deadline) {
        auto next = events.receive_until(deadline);
        if (!next) break;  // timed out or disconnected
        if (auto* orders = std::get_if<event::Orders>(&*next)) {
            for (Order& order : orders->orders) collected.push_back(std::move(order));
        }
        // A broker whose history has an end says so; without one the window runs out.
        if (std::holds_alternative<event::OrderHistoryEnd>(*next)) break;
    }
    return collected;
}

}  // namespace

int run_order_history(ConnectOutcome& outcome, const OrderHistoryArgs& args, CommandIo& io,
                      std::chrono::milliseconds window) {
    if (args.account) {
        auto switched = outcome.broker->switch_account(*args.account);
        if (!switched) {
            io.err << "Failed to switch to account " << *args.account << ": "
                   << switched.error().to_string() << '\n';
            return 1;
        }
        io.err << "Switched to account " << *args.account << '\n';
    }

    auto range = history_range(args.from, args.to, std::chrono::system_clock::now());
    if (!range) {
        io.err << range.error() << '\n';
        return 1;
    }
    io.err << "Requesting order history: " << utc_text_ms(range->from_ms) << " to "
           << utc_text_ms(range->to_ms) << " (ET)\n";

    auto events = start_event_stream(outcome, io);
    if (!events) return 1;
    drain_waiting(*events);

    auto requested = outcome.broker->request_order_history(range->from_ms, range->to_ms);
    if (!requested) {
        io.err << "Request failed: " << requested.error().to_string() << '\n';
        return 1;
    }

    std::vector<Order> orders = collect_orders(*events, window);
    if (orders.empty()) {
        io.err << "No orders found for the specified date range.\n";
        return 0;
    }
    sort_by_time_key(orders);
    io.err << orders.size() << " orders found.\n";

    switch (output_format(args.output)) {
        case OutputFormat::Json:
            io.out << orders_json(orders);
            break;
        case OutputFormat::Csv:
            io.out << orders_csv(orders);
            break;
        case OutputFormat::Table:
            io.out << orders_table(orders);
            break;
    }
    io.out.flush();
    return 0;
}

}  // namespace corvdesk::cli
