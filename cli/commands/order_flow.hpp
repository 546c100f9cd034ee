// What the commands that act on orders (order, cancel, close) share: the account part of their
// preview line, the confirmation, and the wait for the broker's report of the order they sent.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/command_io.hpp"
#include "cli/commands/output_format.hpp"
#include "core/broker/broker.hpp"

namespace corvdesk::cli {

// "on account A1 (Paper)"; a live account (or one not known to be paper) says so loudly.
std::string account_part(const AccountState& state);

// The id `orders --ids` shows and `cancel` takes: the order chain id where the broker has one
// (DXtrade cancels by it), else the order id; "?" when the order carries neither.
std::string order_handle(const Order& order);

// A number as a trader reads it in a preview: 2 decimals for prices, more only when the value
// has them (0.0001 stays 0.0001); quantities in their plain form.
std::string preview_price(double price);

enum class Consent { Given, Declined, NoTerminal };

// With `yes` the answer is given; otherwise asks `question` at the terminal and takes "y" or
// "yes" (any case, blanks around ignored) as consent.
Consent ask_consent(CommandIo& io, bool yes, std::string_view question);

// Which reports concern the order a command sent: an order or rejection naming one of `ids`, or
// (for rejections that name no order) one about `symbol`.
struct OrderMatch {
    std::vector<std::string> ids;
    std::optional<std::string> symbol;

    bool concerns(const Order& order) const;
    bool concerns(const OrderRejection& rejection) const;
};

// One report about the order: its new state, or the broker's rejection text.
struct OrderNews {
    std::optional<Order> order;
    std::optional<std::string> rejection;
};

// The next report about the order until `deadline`, skipping every other event; none when the
// deadline passed or the stream ended first.
std::optional<OrderNews> next_order_news(EventReceiver& events, const OrderMatch& match,
                                         std::chrono::steady_clock::time_point deadline);

// Ids a receipt lets us recognise the order by.
OrderMatch match_for(const OrderReceipt& receipt, std::optional<std::string> symbol);

// The status word of an order in upper case, "" when it has none.
std::string upper_status(const Order& order);

// What order and close share once the trader agreed: start the stream, drop what waits in it,
// send through `send`, then wait up to `window` for the broker's report of the order and print
// it ("Order {} placed: {}" or the order as JSON; "Order rejected: {}"). Returns the exit status.
using SendOrder = std::function<BrokerResult<OrderReceipt>(Broker& broker)>;
int place_and_report(ConnectOutcome& outcome, CommandIo& io, std::chrono::milliseconds window,
                     OutputFormat format, const std::string& symbol, const SendOrder& send);

}  // namespace corvdesk::cli
