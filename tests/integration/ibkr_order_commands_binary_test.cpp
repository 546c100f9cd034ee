// order, cancel, close and `orders --ids` against the simulator's TWS side, run as the real
// program: the PLACE_ORDER and CANCEL_ORDER fields sent, TWS's answers (accepted, rejected,
// silent, refused), and that nothing is sent on --dry-run or a ticket IBKR does not take.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ibkr/ibkr_sim.hpp"
#include "integration/cli_runner.hpp"

namespace corvdesk::test {
namespace {

using ibkr::test::paper_account;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The configuration itself names IBKR.
CliSetup ibkr_configured(const SimProcess& sim) {
    CliSetup setup = ibkr_setup(sim);
    // With the broker named here, the tests below pass their command words without a --broker
    // option.
    setup.broker_type = "ibkr";
    return setup;
}

// Returns a copy, so the result does not depend on the message afterwards. The message is const,
// so operator[] cannot add a missing key: "fields" has to be there.
json fields_of(const nlohmann::json& message) {
    return message["fields"];
}

TEST(IbkrOrderCommand, SendsOnePlaceOrderAndReportsItsStatus) {
    SimProcess sim(paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, {"order", "buy", "aapl", "10", "--limit", "190.5", "--yes"},
                                ibkr_configured(sim));

    EXPECT_EQ(run.exit_code, 0) << run.err;
    // 1001 must be the same id as in the PLACE_ORDER message below, since it is what the user
    // would pass to cancel.
    EXPECT_EQ(run.out, "Order 1001 placed: WORKING\n");
    EXPECT_THAT(run.err,
                HasSubstr("\nOrder: BUY 10 AAPL LIMIT 190.50 DAY on account DU123 (Paper)\n"));
    const auto placed = sim.tws_messages("PLACE_ORDER");
    // One message exactly: a second would be a second order. The ASSERT also guards placed[0].
    ASSERT_EQ(placed.size(), 1u);
    const json sent = fields_of(placed[0]);
    // The fields are compared as text in TWS's own terms. LIMIT on the screen is LMT here, and the
    // price shown as 190.50 is sent as 190.5.
    EXPECT_EQ(sent.value("order_id", ""), "1001");
    EXPECT_EQ(sent.value("symbol", ""), "AAPL");
    EXPECT_EQ(sent.value("sec_type", ""), "STK");
    EXPECT_EQ(sent.value("action", ""), "BUY");
    EXPECT_EQ(sent.value("quantity", ""), "10");
    EXPECT_EQ(sent.value("order_type", ""), "LMT");
    EXPECT_EQ(sent.value("limit_price", ""), "190.5");
    EXPECT_EQ(sent.value("tif", ""), "DAY");
    EXPECT_EQ(sent.value("account", ""), "DU123");
}

TEST(IbkrOrderCommand, JsonMarketSellAndFillOrKill) {
    SimProcess sim(paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();

    // No --limit and no --stop makes this a market order, and the lower-case fok must reach TWS as
    // FOK.
    ProcessResult run =
        run_cli(sim, {"order", "sell", "tsla", "5", "--tif", "fok", "-y", "-o", "json"},
                ibkr_configured(sim));

    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Parses the whole of standard output, so any stray line around the JSON would throw and fail
    // the test.
    const json printed = json::parse(run.out);
    // The id is a JSON string, not a number.
    EXPECT_EQ(printed["order_id"], "1001");
    EXPECT_EQ(printed["symbol"], "TSLA");
    EXPECT_EQ(printed["status"], "WORKING");
    const auto placed = sim.tws_messages("PLACE_ORDER");
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(fields_of(placed[0]).value("action", ""), "SELL");
    EXPECT_EQ(fields_of(placed[0]).value("order_type", ""), "MKT");
    EXPECT_EQ(fields_of(placed[0]).value("tif", ""), "FOK");
}

TEST(IbkrOrderCommand, DryRunAndTypesIbkrDoesNotTakeSendNoOrder) {
    // One simulator serves all four runs, so the single check at the end covers every one of them.
    SimProcess sim(paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult dry =
        run_cli(sim, {"order", "buy", "aapl", "10", "--dry-run"}, ibkr_configured(sim));
    ProcessResult stop =
        run_cli(sim, {"order", "buy", "aapl", "10", "--stop", "185", "-y"}, ibkr_configured(sim));
    ProcessResult stop_limit =
        run_cli(sim, {"order", "buy", "aapl", "10", "--stop", "185", "--limit", "184", "-y"},
                ibkr_configured(sim));
    // Neither --yes nor --dry-run is given, so the program has no confirmation and must refuse.
    ProcessResult unasked = run_cli(sim, {"order", "buy", "aapl", "10"}, ibkr_configured(sim));

    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_THAT(dry.err, HasSubstr("\nDry run: nothing was placed.\n"));
    // Status 2 marks a ticket that IBKR does not take, apart from 1 for the missing confirmation
    // and 0 for the dry run. Both stop orders carry -y, so it is their type that holds them back.
    EXPECT_EQ(stop.exit_code, 2) << stop.err;
    EXPECT_THAT(stop.err, HasSubstr("\nOrder not sent: Unsupported order type: STOP_MARKET\n"));
    EXPECT_EQ(stop_limit.exit_code, 2) << stop_limit.err;
    EXPECT_THAT(stop_limit.err,
                HasSubstr("\nOrder not sent: Unsupported order type: STOP_LIMIT\n"));
    EXPECT_EQ(unasked.exit_code, 1) << unasked.err;
    EXPECT_THAT(unasked.err,
                HasSubstr("\nRefusing to place an order without confirmation: add --yes\n"));
    EXPECT_THAT(sim.tws_messages("PLACE_ORDER"), IsEmpty());
}

TEST(IbkrOrderCommand, ARejectionNamingTheOrderIdEndsWithItsText) {
    // The simulator answers PLACE_ORDER with error 201 in place of an order status.
    SimProcess sim(paper_account(
        {{"requests",
          {{{"message", "PLACE_ORDER"},
            {"error",
             {{"code", 201}, {"text", "Order rejected - reason:No trading permissions"}}}}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, {"order", "buy", "aapl", "10", "-y"}, ibkr_configured(sim));

    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("\nOrder rejected: error 201: Order rejected - reason:No "
                                   "trading permissions\n"));
    // The order did go out once, so the refusal is TWS's own and the program does not try again.
    EXPECT_EQ(sim.tws_messages("PLACE_ORDER").size(), 1u);
}

TEST(IbkrOrderCommand, SilenceEndsWithStatusThree) {
    // The order is received but no status or error ever follows, so the program has to give up
    // waiting by itself.
    SimProcess sim(
        paper_account({{"requests", {{{"message", "PLACE_ORDER"}, {"action", "ignore"}}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, {"order", "buy", "aapl", "10", "-y"}, ibkr_configured(sim));

    // Status 3 is kept apart from the 1 of a rejection because the order may be live: a script
    // that took it for a failure could place it twice.
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_THAT(run.err, HasSubstr("\nOrder sent; the broker has not confirmed it yet: check "
                                   "`corvdesk-cli orders`\n"));
    // Silence must not lead to a resend, which could double the position.
    EXPECT_EQ(sim.tws_messages("PLACE_ORDER").size(), 1u);
}

TEST(IbkrCancelCommand, ConfirmedOrRefusedWithTheServersText) {
    SimProcess sim(paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult cancelled = run_cli(sim, {"cancel", "7", "-y"}, ibkr_configured(sim));
    // Repeats the first cancel against the same simulator, which remembers that order 7 is now
    // cancelled. The order of these runs therefore matters.
    ProcessResult again = run_cli(sim, {"cancel", "7", "-y"}, ibkr_configured(sim));
    ProcessResult unknown = run_cli(sim, {"cancel", "99", "-y"}, ibkr_configured(sim));

    EXPECT_EQ(cancelled.exit_code, 0) << cancelled.err;
    EXPECT_EQ(cancelled.out, "Order 7 cancelled\n");
    EXPECT_THAT(cancelled.err, HasSubstr("\nCancel: order 7 (SELL 50 AAPL LIMIT 190.50, WORKING) "
                                         "on account DU123 (Paper)\n"));
    EXPECT_EQ(again.exit_code, 1) << again.err;
    EXPECT_THAT(again.err, HasSubstr("\nCancel refused: error 10148: OrderId 7 that needs to be "
                                     "cancelled cannot be cancelled, state: Cancelled.\n"));
    EXPECT_EQ(unknown.exit_code, 1) << unknown.err;
    EXPECT_THAT(unknown.err, HasSubstr("\nCancel refused: error 10147: OrderId 99 that needs to "
                                       "be cancelled is not found.\n"));
    const auto cancels = sim.tws_messages("CANCEL_ORDER");
    // All three requests reach TWS, even for the order already cancelled and the unknown one: the
    // two refusals are the server's answers, 10148 and 10147, and not a check made before sending.
    ASSERT_EQ(cancels.size(), 3u);
    EXPECT_EQ(fields_of(cancels[0]).value("order_id", ""), "7");
    EXPECT_EQ(fields_of(cancels[2]).value("order_id", ""), "99");
}

TEST(IbkrCloseCommand, SendsTheOppositeMarketOrderForTheWholePosition) {
    SimProcess sim(paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();

    // The simulator records messages in the order of these runs, so placed[0] below is AAPL and
    // placed[1] is TSLA. The symbol may be given in either case.
    ProcessResult long_side = run_cli(sim, {"close", "aapl", "-y"}, ibkr_configured(sim));
    ProcessResult short_side = run_cli(sim, {"close", "TSLA", "--yes"}, ibkr_configured(sim));
    ProcessResult elsewhere = run_cli(sim, {"close", "spy", "-y"}, ibkr_configured(sim));

    EXPECT_EQ(long_side.exit_code, 0) << long_side.err;
    EXPECT_THAT(long_side.err, HasSubstr("\nClose: SELL 100 AAPL MARKET (whole position) on "
                                         "account DU123 (Paper)\n"));
    // The id is matched as any number, since this test is about the side and size of the order.
    EXPECT_THAT(long_side.out, ::testing::MatchesRegex("Order [0-9]+ placed: WORKING\n"));
    EXPECT_EQ(short_side.exit_code, 0) << short_side.err;
    // SPY is held by another account only.
    EXPECT_EQ(elsewhere.exit_code, 1);
    EXPECT_THAT(elsewhere.err, HasSubstr("\nNo open position in SPY\n"));
    const auto placed = sim.tws_messages("PLACE_ORDER");
    // Two orders for three runs: the failed close of SPY must send nothing.
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(fields_of(placed[0]).value("symbol", ""), "AAPL");
    EXPECT_EQ(fields_of(placed[0]).value("action", ""), "SELL");
    EXPECT_EQ(fields_of(placed[0]).value("quantity", ""), "100");
    EXPECT_EQ(fields_of(placed[0]).value("order_type", ""), "MKT");
    EXPECT_EQ(fields_of(placed[1]).value("symbol", ""), "TSLA");
    EXPECT_EQ(fields_of(placed[1]).value("action", ""), "BUY");
    // The TSLA position is -20, so closing it means buying. The sign goes into the action and the
    // quantity is sent as a plain 20.
    EXPECT_EQ(fields_of(placed[1]).value("quantity", ""), "20");
}

TEST(IbkrOrdersCommand, IdsShowTheOrderIds) {
    SimProcess sim(paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, {"-q", "orders", "--ids"}, ibkr_configured(sim));

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Id Symbol       Side     Type"));
    // The leading newline pins the id to the start of the row. 7 is the order that the cancel test
    // above refers to.
    EXPECT_THAT(run.out, HasSubstr("\n7  AAPL         SELL    LIMIT"));
    EXPECT_THAT(run.out, HasSubstr("\n8  TSLA          BUY   MARKET"));
}

}  // namespace
}  // namespace corvdesk::test
