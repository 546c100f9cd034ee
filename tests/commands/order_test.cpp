// The order command in-process against a fake broker: what decides whether anything is sent,
// and which of the events on the stream count as the broker's report of the order sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/commands/commands.hpp"
#include "cli/commands/order_flow.hpp"
#include "commands/command_fixture.hpp"

namespace corvdesk::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// How long the command waits for a report. Tests that expect the unconfirmed status without ending
// the stream use all of it.
constexpr auto kShortWindow = 300ms;

// An account known to be a paper one. A test that needs a live account starts from this and
// changes the flag.
AccountState paper_state() {
    AccountState state;
    state.current_account = AccountInfo{};
    state.current_account->id = "A1";
    state.current_account->paper_money = true;
    return state;
}

// The smallest order that is sent without a question, since yes is set. The symbol is in lower
// case, while the broker calls show AAPL. With no price given it goes out as a MARKET order for
// the DAY.
cli::OrderArgs buy_aapl() {
    cli::OrderArgs args;
    args.side = "BUY";
    args.symbol = "aapl";
    args.quantity = 10;
    args.yes = true;
    return args;
}

// The chain id is made from the order id, "ch-1" for order 1, or "ch-x" when there is none.
// Success messages print the chain id, so the output shows which order the command took for its
// own.
Order order_with(std::optional<std::string> id, std::optional<std::string> client_id,
                 std::string status) {
    Order order;
    order.order_id = std::move(id);
    order.client_order_id = std::move(client_id);
    order.order_chain_id = order.order_id ? std::optional<std::string>("ch-" + *order.order_id)
                                          : std::optional<std::string>("ch-x");
    order.status = std::move(status);
    return order;
}

BrokerEvent orders_event(Order order) {
    return event::Orders{"A1", {std::move(order)}};
}

// Gives the broker instrument data for AAPL only and runs the command on the paper account. Events
// in waiting are in the stream before the command starts; those in the broker's answer come after
// the order is sent.
int run(CommandRun& r, const cli::OrderArgs& args, std::vector<BrokerEvent> waiting = {}) {
    Instrument aapl;
    aapl.id = "1001";
    r.broker->instrument_results["AAPL"] = aapl;
    ConnectOutcome outcome = make_outcome(r.broker, paper_state(), std::move(waiting));
    return cli::run_order(outcome, args, r.io, kShortWindow);
}

TEST(OrderCommand, ReportsTheOrderNamedByTheReceiptAndSkipsOthers) {
    CommandRun r;
    // The receipt names order 1. Order 99 and the rejection of 98 belong to others, although the
    // rejection has the same symbol: a rejection that carries an id is judged by the id. Taking it
    // for ours would give status 1.
    r.broker->answer = {orders_event(order_with("99", std::nullopt, "WORKING")),
                        BrokerEvent{event::OrderRejection{"98", "AAPL", "not ours"}},
                        orders_event(order_with("1", std::nullopt, "WORKING"))};

    EXPECT_EQ(run(r, buy_aapl()), 0) << r.err.str();
    EXPECT_EQ(r.out.str(), "Order ch-1 placed: WORKING\n");
    // The stream is started before the order is sent, so a report that comes at once is not
    // missed.
    EXPECT_THAT(r.broker->calls, ElementsAre("get_instrument_info AAPL", "start_stream",
                                             "submit_order BUY AAPL MARKET DAY"));
}

// What waited in the stream before the order went out is not its answer.
TEST(OrderCommand, EventsFromBeforeTheOrderAreDropped) {
    CommandRun r;
    r.broker->answer = {orders_event(order_with("1", std::nullopt, "REJECTED"))};

    // The waiting event says that the same order is working. If it counted, the run would end with
    // status 0 and the rejection would go unseen.
    EXPECT_EQ(run(r, buy_aapl(), {orders_event(order_with("1", std::nullopt, "WORKING"))}), 1);
    EXPECT_THAT(r.err.str(), HasSubstr("Order rejected: REJECTED\n"));
}

// The order request got no reply: the order may have gone out, so its report is still awaited,
// recognised by the id this client gave it.
TEST(OrderCommand, AnUnansweredRequestStillWaitsForTheReport) {
    CommandRun reported;
    // Has no order id, only the client's own id, gwt-7. The report below carries order id 5, which
    // the command cannot know beforehand, so only the client id can link the two.
    reported.broker->submit_result =
        OrderReceipt{"Timeout was reached", std::nullopt, "gwt-7", false, {}};
    reported.broker->answer = {orders_event(order_with("5", "gwt-7", "WORKING"))};
    CommandRun silent;
    silent.broker->submit_result =
        OrderReceipt{"Timeout was reached", std::nullopt, "gwt-7", false, {}};

    EXPECT_EQ(run(reported, buy_aapl()), 0) << reported.err.str();
    EXPECT_EQ(reported.out.str(), "Order ch-5 placed: WORKING\n");
    EXPECT_THAT(reported.err.str(), HasSubstr("got no reply (Timeout was reached)"));
    // With no report at all the window runs out. The result is neither success nor failure but a
    // status of its own, so that a caller does not take the order as unsent and send it again.
    EXPECT_EQ(run(silent, buy_aapl()), cli::kSentUnconfirmedStatus);
    EXPECT_THAT(silent.err.str(), HasSubstr("Order sent; the broker has not confirmed it yet"));
}

TEST(OrderCommand, RejectionsByCodeOrBySymbolAlone) {
    CommandRun by_code;
    by_code.broker->answer = {BrokerEvent{event::OrderRejection{"1", "AAPL", "no funds"}}};
    CommandRun by_symbol;
    // This rejection has no order id, so the symbol alone decides: AAPL is taken as ours, while
    // TSLA is passed over and leaves the order unconfirmed when the window ends.
    by_symbol.broker->answer = {BrokerEvent{event::OrderRejection{"", "AAPL", "halted"}}};
    CommandRun other_symbol;
    other_symbol.broker->answer = {BrokerEvent{event::OrderRejection{"", "TSLA", "halted"}}};

    EXPECT_EQ(run(by_code, buy_aapl()), 1);
    EXPECT_THAT(by_code.err.str(), HasSubstr("Order rejected: no funds\n"));
    EXPECT_EQ(run(by_symbol, buy_aapl()), 1);
    EXPECT_THAT(by_symbol.err.str(), HasSubstr("Order rejected: halted\n"));
    EXPECT_EQ(run(other_symbol, buy_aapl()), cli::kSentUnconfirmedStatus);
}

TEST(OrderCommand, TheStreamEndingWithoutAReportIsStatusThree) {
    CommandRun r;
    // The stream ends with no event about the order. It has been sent by then, so the status is
    // the same as for a window that ran out.
    r.broker->end_stream_after_answer = true;

    EXPECT_EQ(run(r, buy_aapl()), cli::kSentUnconfirmedStatus);
}

TEST(OrderCommand, NothingIsSentWithoutConsentOrForATicketTheBrokerDoesNotTake) {
    // typed is the answer given at the prompt. Without it the io has no ask function, which stands
    // for a run without a terminal.
    struct Case {
        const char* name;
        std::optional<std::string> typed{};  // none: no terminal
        bool yes = false;
        int status;
        const char* message;
    };
    // Only a clear yes places the order. Another word or an empty line declines it, and when
    // nobody can be asked the message names the --yes option.
    for (const Case& c :
         {Case{.name = "no terminal",
         .status = 1,
         .message = "Refusing to place an order without confirmation: add --yes\n"},
          Case{.name = "declined", .typed = "nah", .status = 1, .message = "Order not placed.\n"},
          Case{.name = "empty answer",
          .typed = "",
          .status = 1,
          .message = "Order not placed.\n"}}) {
        CommandRun r;
        std::vector<std::string> prompts;
        if (c.typed) {
            // Captures by reference, which holds because the run ends within this pass of the
            // loop, while c and prompts still live.
            r.io.ask = [&](std::string_view prompt) {
                prompts.emplace_back(prompt);
                return c.typed;
            };
        }
        cli::OrderArgs args = buy_aapl();
        args.yes = c.yes;
        EXPECT_EQ(run(r, args), c.status) << c.name;
        EXPECT_THAT(r.err.str(), HasSubstr(c.message)) << c.name;
        // Not even the instrument lookup may have been made: consent comes before the first broker
        // call.
        EXPECT_TRUE(r.broker->calls.empty()) << c.name;
        if (c.typed) {
            EXPECT_THAT(prompts, ElementsAre("Place this order? [y/N] ")) << c.name;
        }
    }

    CommandRun refused;
    // Makes the broker's own check of the ticket fail. The fake notes checks in a list apart from
    // its calls, so calls can stay empty while checked holds the ticket.
    refused.broker->ticket_check =
        std::unexpected(BrokerError::config("Unsupported order type: STOP_MARKET"));
    cli::OrderArgs stop = buy_aapl();
    // A stop price without a limit price turns the order into a STOP_MARKET one, as the checked
    // ticket shows.
    stop.stop_price = 185.0;
    // Status 2 sets a ticket the broker does not take apart from a declined or rejected order,
    // which gives 1. The whole error text is compared next, so nothing may be printed before the
    // refusal.
    EXPECT_EQ(run(refused, stop), 2);
    EXPECT_EQ(refused.err.str(), "Order not sent: Unsupported order type: STOP_MARKET\n");
    EXPECT_TRUE(refused.broker->calls.empty());
    ASSERT_EQ(refused.broker->checked.size(), 1u);
    EXPECT_EQ(refused.broker->checked[0].order_type, "STOP_MARKET");
}

TEST(OrderCommand, ATerminalYesPlaces) {
    CommandRun r;
    // Spaces, the line break and the capital letter must not matter: " Yes\n" counts as yes.
    r.io.ask = [](std::string_view) { return std::optional<std::string>(" Yes\n"); };
    // PENDING is enough for the order to be reported as placed; the command does not wait for a
    // later status.
    r.broker->answer = {orders_event(order_with("1", std::nullopt, "PENDING"))};
    cli::OrderArgs args = buy_aapl();
    args.yes = false;

    EXPECT_EQ(run(r, args), 0) << r.err.str();
    EXPECT_EQ(r.out.str(), "Order ch-1 placed: PENDING\n");
}

TEST(OrderPreview, PricesAndTheAccount) {
    // Prices show at least two decimals and more when the value needs them, so 190 becomes 190.00
    // while 0.0001 and 1.005 are not rounded. A user must see the exact price before agreeing to
    // it.
    EXPECT_EQ(cli::preview_price(190.5), "190.50");
    EXPECT_EQ(cli::preview_price(190), "190.00");
    EXPECT_EQ(cli::preview_price(0.0001), "0.0001");
    EXPECT_EQ(cli::preview_price(1.005), "1.005");
    AccountState live = paper_state();
    // The flag is unset, not false. An account not known to be a paper one is shown as LIVE, so
    // doubt leads to the stronger warning.
    live.current_account->paper_money = std::nullopt;
    EXPECT_EQ(cli::account_part(paper_state()), "on account A1 (Paper)");
    EXPECT_EQ(cli::account_part(live), "on account A1 (LIVE)");
}

}  // namespace
}  // namespace corvdesk::testing
