// order: one stock order from the command line, previewed, confirmed, placed, and followed until
// the broker reports it.
#include <fmt/format.h>

#include <string>

#include "cli/commands/commands.hpp"
#include "cli/commands/order_flow.hpp"
#include "core/diag/terminal_text.hpp"
#include "core/util/format.hpp"

namespace corvdesk::cli {
namespace {

// For a ticket that check_ticket refuses; failures after that point return 1.
constexpr int kUsageErrorStatus = 2;

// The order type follows from the prices given.
std::string order_type_of(const OrderArgs& args) {
    // Both prices have to be tested together first, because either single test below would also be
    // true for a stop-limit order.
    if (args.limit_price && args.stop_price) return "STOP_LIMIT";
    if (args.stop_price) return "STOP_MARKET";
    if (args.limit_price) return "LIMIT";
    return "MARKET";
}

// The symbol is upper-cased here once, so the preview, the broker calls and the later comparison
// with rejections all use one spelling. The instrument id stays unset until add_instrument_id
// fills it.
OrderTicket ticket_of(const OrderArgs& args) {
    OrderTicket ticket;
    ticket.symbol = to_upper_unicode(args.symbol);
    ticket.side = args.side;
    ticket.order_type = order_type_of(args);
    ticket.quantity = args.quantity;
    ticket.limit_price = args.limit_price;
    ticket.stop_price = args.stop_price;
    ticket.time_in_force = args.time_in_force;
    return ticket;
}

// "LIMIT 190.50", "STOP_MARKET stop 185.00", "STOP_LIMIT stop 185.00 limit 184.50".
std::string type_and_prices(const OrderTicket& ticket) {
    // A market order has neither price, so its type comes back alone.
    std::string text = ticket.order_type;
    if (ticket.order_type == "LIMIT" && ticket.limit_price) {
        return text + " " + preview_price(*ticket.limit_price);
    }
    if (ticket.stop_price) text += " stop " + preview_price(*ticket.stop_price);
    if (ticket.order_type == "STOP_LIMIT" && ticket.limit_price) {
        text += " limit " + preview_price(*ticket.limit_price);
    }
    return text;
}

// The instrument id the broker's own client sends along; brokers without ids take none.
BrokerResult<void> add_instrument_id(Broker& broker, OrderTicket& ticket) {
    // Changes the ticket in place, and only on success; on an error both callers stop before using
    // it.
    auto instrument = broker.get_instrument_info(ticket.symbol);
    if (!instrument) return std::unexpected(std::move(instrument.error()));
    ticket.instrument_id = instrument->id;
    return {};
}

// Works on its own copy of the ticket and never reaches submit_order. All its text goes to io.err,
// so io.out stays empty.
int dry_run(Broker& broker, OrderTicket ticket, CommandIo& io) {
    if (auto added = add_instrument_id(broker, ticket); !added) {
        io.err << "Cannot check the order: " << added.error().to_string() << '\n';
        return 1;
    }
    auto checked = broker.pre_check_order(ticket);
    if (!checked) {
        io.err << "Pre-check failed: " << checked.error().to_string() << '\n';
        return 1;
    }
    // The pre-check may succeed without any text; the outer value is the success, the inner one
    // the optional message.
    if (*checked) io.err << one_line(**checked) << '\n';
    io.err << "Dry run: nothing was placed.\n";
    return 0;
}

}  // namespace

// The order of steps matters: the ticket is checked before it is previewed, and nothing is
// submitted before consent. A dry run branches off ahead of the question, so it needs neither a
// terminal nor --yes.
int run_order(ConnectOutcome& outcome, const OrderArgs& args, CommandIo& io,
              std::chrono::milliseconds window) {
    OrderTicket ticket = ticket_of(args);
    if (auto taken = outcome.broker->check_ticket(ticket); !taken) {
        io.err << "Order not sent: " << one_line(taken.error().message) << '\n';
        return kUsageErrorStatus;
    }
    io.err << fmt::format("Order: {} {} {} {} {} {}\n", ticket.side, plain_float(ticket.quantity),
                          one_line(ticket.symbol), type_and_prices(ticket), ticket.time_in_force,
                          account_part(outcome.state));
    if (args.dry_run) return dry_run(*outcome.broker, std::move(ticket), io);

    switch (ask_consent(io, args.yes, "Place this order? [y/N] ")) {
        case Consent::Given:
            break;
        case Consent::Declined:
            io.err << "Order not placed.\n";
            return 1;
        case Consent::NoTerminal:
            io.err << "Refusing to place an order without confirmation: add --yes\n";
            return 1;
    }
    // Looked up only after consent, so check_ticket and the preview see a ticket without the id.
    if (auto added = add_instrument_id(*outcome.broker, ticket); !added) {
        io.err << "Order not placed: " << added.error().to_string() << '\n';
        return 1;
    }
    // The lambda holds `ticket` by reference, which works because place_and_report calls it before
    // returning and does not keep it.
    return place_and_report(outcome, io, window, args.output, ticket.symbol,
                            [&](Broker& broker) { return broker.submit_order(ticket); });
}

}  // namespace corvdesk::cli
