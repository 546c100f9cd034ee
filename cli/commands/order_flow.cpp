/*
 * Takes an order from the confirmation question to the broker's report of it, with the actual
 * sending left to a function the command passes in. place_and_report opens the event stream,
 * sends, builds an OrderMatch from the ids in the receipt, and has next_order_news read events
 * until one concerns that order or receiving ends. A receipt alone does not count as placed: the
 * exit status depends on what the stream then reports.
 */
#include "cli/commands/order_flow.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <variant>

#include "cli/commands/commands.hpp"
#include "cli/commands/report_data.hpp"
#include "cli/commands/stream_wait.hpp"
#include "core/diag/terminal_text.hpp"
#include "core/util/ascii_case.hpp"
#include "core/util/format.hpp"

namespace corvdesk::cli {
namespace {

// Merges several lambdas into one visitor. A lambda for an exact event type wins over the generic
// one, which therefore catches only the remaining types.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// A missing or empty id matches nothing, so two orders that both lack an id are not taken for the
// same one.
bool names(const std::vector<std::string>& ids, const std::optional<std::string>& id) {
    if (!id || id->empty()) return false;
    for (const std::string& wanted : ids) {
        if (wanted == *id) return true;
    }
    return false;
}

}  // namespace

std::string account_part(const AccountState& state) {
    if (!state.current_account) return "on an unknown account (LIVE unless you know otherwise)";
    const AccountInfo& account = *state.current_account;
    // An account that does not say whether it is paper is shown as LIVE, the more cautious reading
    // before an order is confirmed.
    const bool paper = account.paper_money.value_or(false);
    return fmt::format("on account {} ({})", one_line(account.id), paper ? "Paper" : "LIVE");
}

std::string order_handle(const Order& order) {
    if (order.order_chain_id && !order.order_chain_id->empty()) return *order.order_chain_id;
    if (order.order_id && !order.order_id->empty()) return *order.order_id;
    return "?";
}

std::string preview_price(double price) {
    const std::string two = fixed(price, 2);
    const std::string plain = plain_float(price);
    // More than two decimals only when the value really has them.
    return plain.size() > two.size() && plain.find('.') != std::string::npos ? plain : two;
}

// Only "y" or "yes" consents, in any case and with blanks around it; an empty answer declines. No
// way to ask and no answer at all both give NoTerminal, which is kept apart from a refusal.
Consent ask_consent(CommandIo& io, bool yes, std::string_view question) {
    if (yes) return Consent::Given;
    if (!io.ask) return Consent::NoTerminal;
    // The order preview was written to this stream and has to be visible before the question
    // appears.
    io.err.flush();
    const std::optional<std::string> answer = io.ask(question);
    if (!answer) return Consent::NoTerminal;
    const std::string word = ascii_lower(trimmed(*answer));
    return word == "y" || word == "yes" ? Consent::Given : Consent::Declined;
}

// Compares every id field of the order, because the broker may report an id from the receipt under
// a different field.
bool OrderMatch::concerns(const Order& order) const {
    return names(ids, order.order_id) || names(ids, order.order_chain_id) ||
           names(ids, order.client_order_id) || names(ids, order.order_code);
}

// A rejection that carries an order code is judged by the code alone, so one for another order in
// the same symbol is ignored. The symbol counts only when the code is empty.
bool OrderMatch::concerns(const OrderRejection& rejection) const {
    if (!rejection.order_code.empty()) return names(ids, rejection.order_code);
    return symbol && !rejection.symbol.empty() && rejection.symbol == *symbol;
}

// Returns the first matching order or rejection, with exactly one of the two members of OrderNews
// set. An empty result means receiving ended, by deadline or by disconnect; the caller cannot tell
// which.
std::optional<OrderNews> next_order_news(EventReceiver& events, const OrderMatch& match,
                                         std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        auto event = events.receive_until(deadline);
        if (!event) return std::nullopt;
        std::optional<OrderNews> news =
            std::visit(Overloaded{
                           [&](const event::Orders& orders) -> std::optional<OrderNews> {
                               for (const Order& order : orders.orders) {
                                   if (match.concerns(order)) return OrderNews{order, std::nullopt};
                               }
                               return std::nullopt;
                           },
                           [&](const event::OrderRejection& rejection) -> std::optional<OrderNews> {
                               if (!match.concerns(rejection)) return std::nullopt;
                               return OrderNews{std::nullopt, rejection.reason};
                           },
                           [](const auto&) -> std::optional<OrderNews> { return std::nullopt; },
                       },
                       *event);
        if (news) return news;
    }
}

// Ids the receipt lacks are left out. With no ids at all, only a rejection without an order code
// can still match, through the symbol.
OrderMatch match_for(const OrderReceipt& receipt, std::optional<std::string> symbol) {
    OrderMatch match;
    if (receipt.order_id) match.ids.push_back(*receipt.order_id);
    if (receipt.client_order_id) match.ids.push_back(*receipt.client_order_id);
    match.symbol = std::move(symbol);
    return match;
}

// A missing status becomes empty text, which does not equal "REJECTED".
std::string upper_status(const Order& order) {
    return order.status ? to_upper_unicode(*order.status) : std::string();
}

int place_and_report(ConnectOutcome& outcome, CommandIo& io, std::chrono::milliseconds window,
                     OutputFormat format, const std::string& symbol, const SendOrder& send) {
    // Without the stream the answer could not be seen: nothing is sent then.
    std::optional<EventReceiver> events = start_event_stream(outcome, io);
    if (!events) return 1;
    // Has to come before the send: afterwards it could discard the very report being waited for.
    drain_waiting(*events);

    // Taken before the send, so the time the broker call needs counts against the window.
    const auto deadline = std::chrono::steady_clock::now() + window;
    BrokerResult<OrderReceipt> receipt = send(*outcome.broker);
    if (!receipt) {
        io.err << "Failed to place order: " << receipt.error().to_string() << '\n';
        return 1;
    }
    // No reply is not treated as a failure, since the order may have reached the broker; the
    // stream decides.
    if (!receipt->answered) {
        io.err << "The order request got no reply (" << one_line(receipt->text)
               << "); waiting for the broker to report the order\n";
    }
    const OrderMatch match = match_for(*receipt, symbol);
    if (std::optional<OrderNews> news = next_order_news(*events, match, deadline)) {
        if (news->rejection) {
            io.err << "Order rejected: " << one_line(*news->rejection) << '\n';
            return 1;
        }
        // Without a rejection the news always holds an order, so this access is valid.
        const Order& order = *news->order;
        const std::string status = upper_status(order);
        if (status == "REJECTED") {
            io.err << "Order rejected: "
                   << one_line(order.reject_reason.value_or(order.status.value_or(""))) << '\n';
            return 1;
        }
        if (format == OutputFormat::Json) {
            io.out << order_json(order);
        } else {
            io.out << fmt::format("Order {} placed: {}\n", one_line(order_handle(order)),
                                  one_line(order.status.value_or("?")));
        }
        return 0;
    }
    // Returns a status of its own, so a script can tell an order that may be live from one that
    // failed and should not blindly send it again.
    io.err << "Order sent; the broker has not confirmed it yet: check `corvdesk-cli orders`\n";
    return kSentUnconfirmedStatus;
}

}  // namespace corvdesk::cli
