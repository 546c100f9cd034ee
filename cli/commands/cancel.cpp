// cancel: one order by the id `orders --ids` shows, confirmed, then followed until the broker
// reports the cancellation or refuses it.
#include <fmt/format.h>

#include <string>

#include "cli/commands/commands.hpp"
#include "cli/commands/order_flow.hpp"
#include "cli/commands/stream_wait.hpp"
#include "core/diag/terminal_text.hpp"
#include "core/util/format.hpp"

namespace corvdesk::cli {
namespace {

// Finds the order in the account snapshot by either of its two ids, previews it, asks for consent
// and submits the cancel. The outcome comes from the receipt when that already says cancelled,
// otherwise from the event stream, which is started and drained before the submission. An id
// missing from the snapshot goes on without a preview summary. Returns 0 once cancelled, 1 when
// refused, declined or not started, and kSentUnconfirmedStatus when the wait ends without an
// answer.
const Order* find_order(const AccountState& state, const std::string& id) {
    for (const Order& order : state.orders) {
        if (order.order_chain_id == id || order.order_id == id) return &order;
    }
    return nullptr;
}

// Takes both spellings, in upper case only; wait_for_cancel passes text through upper_status
// first.
bool is_cancelled(const std::string& status) {
    return status == "CANCELLED" || status == "CANCELED";
}

// A final state that is not a cancellation: the cancel came too late.
bool is_final_otherwise(const Order& order, const std::string& status) {
    // The flag catches final states not named here, but a cancelled order may carry it too, so
    // that status is excluded.
    return status == "FILLED" || status == "COMPLETED" || status == "REJECTED" ||
           status == "EXPIRED" || (order.final_status == true && !is_cancelled(status));
}

// Starts with a space so it can follow the id directly; an absent limit price leaves no gap.
std::string order_summary(const Order& order) {
    const double quantity = order.quantity.value_or(0.0);
    return fmt::format(" ({} {} {} {}{}, {})", one_line(order.side.value_or("?")),
                       plain_float(quantity), one_line(order.instrument.value_or("?")),
                       one_line(order.order_type.value_or("?")),
                       order.limit_price ? " " + preview_price(*order.limit_price) : "",
                       one_line(order.status.value_or("?")));
}

int wait_for_cancel(EventReceiver& events, const OrderMatch& match, const std::string& key,
                    std::chrono::steady_clock::time_point deadline, CommandIo& io) {
    // The deadline is a fixed point in time, so news of a state that is not final keeps the loop
    // going without extending the wait.
    while (std::optional<OrderNews> news = next_order_news(events, match, deadline)) {
        if (news->rejection) {
            io.err << "Cancel refused: " << one_line(*news->rejection) << '\n';
            return 1;
        }
        // The order is dereferenced unchecked: news without a rejection must carry one.
        const std::string status = upper_status(*news->order);
        if (is_cancelled(status)) {
            io.out << fmt::format("Order {} cancelled\n", one_line(key));
            return 0;
        }
        if (is_final_otherwise(*news->order, status)) {
            io.err << fmt::format("Cancel refused: order {} is {}\n", one_line(key),
                                  one_line(news->order->status.value_or("final")));
            return 1;
        }
    }
    io.err << "Cancel sent; the broker has not confirmed it yet: check `corvdesk-cli orders`\n";
    return kSentUnconfirmedStatus;
}

}  // namespace

int run_cancel(ConnectOutcome& outcome, const CancelArgs& args, CommandIo& io,
               std::chrono::milliseconds window) {
    const AccountState& state = outcome.state;
    const Order* known = find_order(state, args.order_id);
    // An id the snapshot does not know still goes to the broker, which has the last word.
    const std::string key = known ? order_handle(*known) : args.order_id;
    std::string account = state.current_account ? state.current_account->id : std::string();
    // The order's own account wins over the current one, since the snapshot may list an order of
    // another account.
    if (known && known->account && !known->account->empty()) account = *known->account;

    io.err << fmt::format("Cancel: order {}{} {}\n", one_line(key),
                          known ? order_summary(*known) : "", account_part(state));
    switch (ask_consent(io, args.yes, "Cancel this order? [y/N] ")) {
        case Consent::Given:
            break;
        case Consent::Declined:
            io.err << "Cancel not sent.\n";
            return 1;
        case Consent::NoTerminal:
            io.err << "Refusing to cancel an order without confirmation: add --yes\n";
            return 1;
    }

    std::optional<EventReceiver> events = start_event_stream(outcome, io);
    if (!events) return 1;
    // Drops what arrived before the cancel, so that an older report is not taken for its answer.
    drain_waiting(*events);
    // Taken before submitting, so a submission lasting 2 s leaves 8 s of a 10 s window.
    const auto deadline = std::chrono::steady_clock::now() + window;
    BrokerResult<OrderReceipt> receipt = outcome.broker->submit_cancel(account, key);
    if (!receipt) {
        io.err << "Cancel refused: " << one_line(receipt.error().message) << '\n';
        return 1;
    }
    if (receipt->status && is_cancelled(*receipt->status)) {
        io.out << fmt::format("Order {} cancelled\n", one_line(key));
        return 0;
    }
    OrderMatch match{{key}, std::nullopt};
    // Events may name the order by either id, so both are matched.
    if (known && known->order_id) match.ids.push_back(*known->order_id);
    return wait_for_cancel(*events, match, key, deadline, io);
}

}  // namespace corvdesk::cli
