// order, cancel, close and `orders --ids` against the simulated DXtrade back end, run as the real
// program: the exact requests sent, the broker's answers (accepted, rejected, silent), and that
// nothing is sent on --dry-run, a refused confirmation or an invalid argument.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/cli_runner.hpp"
#include "integration/sim_scenarios.hpp"

namespace corvdesk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The tests look up recorded requests by these paths. kOrderPath and kCancelPath also serve as the
// route of a canned HTTP error, so one constant decides both what is answered and what is counted.
constexpr const char* kOrderPath = "/api/orders/single";
constexpr const char* kPreCheckPath = "/api/prospectiveMetrics/orders/single";
constexpr const char* kCancelPath = "/api/orders/cancel";
constexpr const char* kClosePath = "/api/positions/close";

// Paper account A1 holding 100 AAPL (position code PC-1) with one working TSLA order.
json account_frame() {
    // The values here come back in the expectations. The order has different ids for itself (o-1)
    // and its chain (ch-1), so a cancel shows which one was sent. The position's quantity is
    // positive, so closing it is a SELL of 100.
    return frame(
        {paper_accounts("A1"),
         envelope(
             "POSITIONS",
             json::array({{{"uid", "p-1"},
                           {"accountId", "A1"},
                           {"symbol", "AAPL"},
                           {"quantity", 100.0},
                           {"positionKey", {{"instrumentId", "1001"}, {"positionCode", "PC-1"}}}}}),
             "A1"),
         envelope("ORDERS",
                  json::array({{{"orderId", "o-1"},
                                {"orderChainId", "ch-1"},
                                {"account", "A1"},
                                {"instrument", "TSLA"},
                                {"side", "BUY"},
                                {"type", "LIMIT"},
                                {"quantity", 10.0},
                                {"limitPrice", 242.5},
                                {"status", "WORKING"}}}),
                  "A1")});
}

// The replies say what the broker reports after an order, cancel or close. With the default, an
// empty object, a request is taken but no report follows, which SilenceEndsWithStatusThree uses.
json trading_scenario(json replies = json::object()) {
    return scenario({account_frame()}, std::move(replies));
}

// A body that is not JSON makes parse throw, which googletest reports as a failure of the test.
json body_of(const RecordedRequest& request) {
    return json::parse(request.body);
}

// Gives the run a terminal with this text typed into it; a run without such a setup has none and
// cannot ask. The answer needs its own newline to end the line.
CliSetup typed(std::string answer) {
    CliSetup setup;
    setup.terminal_input = std::move(answer);
    return setup;
}

TEST(OrderCommand, PlacesTheLimitOrderAndReportsTheBrokersAnswer) {
    // The report comes 100 ms after the order, so the program has to wait for it and cannot rely
    // on the reply to the POST.
    SimProcess sim(trading_scenario({{"order_reply", {{"after_ms", 100}, {"status", "WORKING"}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, {"order", "buy", "aapl", "10", "--limit", "190.5", "--yes"});

    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Standard output holds the result alone; the preview and the pre-check go to standard error,
    // so a script can read the one without the other.
    EXPECT_EQ(run.out, "Order 1000 placed: WORKING\n");
    EXPECT_THAT(run.err,
                HasSubstr("\nOrder: BUY 10 AAPL LIMIT 190.50 DAY on account A1 (Paper)\n"));
    EXPECT_THAT(run.err, HasSubstr("\n[order] pre-check (200): resultingBP=98765.43, "
                                   "estimatedBPEffect=-1234.5679, PDT=false\n"));
    const auto orders = sim.requests_to(kOrderPath);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].method, "POST");
    json sent = body_of(orders[0]);
    // Checked first because get<std::string>() throws on another type. A missing member reads as
    // null here and fails the assertion.
    ASSERT_TRUE(sent["requestId"].is_string());
    EXPECT_THAT(sent["requestId"].get<std::string>(), StartsWith("gwt-uid-"));
    // The id is not known in advance, so only its prefix is checked; with it removed, the rest can
    // be compared as a whole.
    sent.erase("requestId");
    // Full equality, so an additional member fails as well as a missing one. Numbers compare by
    // value: 10 and 10.0 are equal. The instrument id is sent as a number although the position in
    // account_frame carries it as a string.
    EXPECT_EQ(sent, json::parse(R"({"accountId":"A1","legs":[{"instrumentId":1001,
        "positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":190.5,
        "orderSide":"BUY","orderType":"LIMIT","quantity":10,"timeInForce":"DAY"})"));
    // The pre-check sees the very same payload.
    ASSERT_EQ(sim.requests_to(kPreCheckPath).size(), 1u);
    // Compared as raw text, so the requestId erased from the copy above has to match too.
    EXPECT_EQ(sim.requests_to(kPreCheckPath)[0].body, orders[0].body);
    expect_no_secrets(run);
}

// One order command with the preview and the payload it must lead to.
struct TicketCase {
    const char* name;
    // What follows "order"; the test adds -y itself, so no case has to confirm.
    std::vector<std::string> args;
    // Only the part between "Order: " and the account, which is the same for all cases.
    std::string preview;
    json payload;  // the members of the order POST that the arguments decide
};

// Shows a failing case by its name instead of a dump of the struct's bytes; it must stay in the
// namespace of TicketCase to be found.
void PrintTo(const TicketCase& c, std::ostream* os) {
    *os << c.name;
}

class OrderTickets : public ::testing::TestWithParam<TicketCase> {};

// No price gives MARKET, a stop alone STOP_MARKET, and a stop with a limit STOP_LIMIT. The fourth
// case has a limit alone, which its preview shows as LIMIT.
TEST_P(OrderTickets, TheTypeFollowsFromThePrices) {
    const TicketCase& c = GetParam();
    SimProcess sim(trading_scenario({{"order_reply", {{"status", "WORKING"}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    std::vector<std::string> args = {"order"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("-y");

    ProcessResult run = run_cli(sim, args);

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("\nOrder: " + c.preview + " on account A1 (Paper)\n"));
    const auto orders = sim.requests_to(kOrderPath);
    ASSERT_EQ(orders.size(), 1u);
    const json sent = body_of(orders[0]);
    for (const auto& [key, value] : c.payload.items()) {
        // A member that was not sent reads as null, so an expected nullptr accepts both an absent
        // member and an explicit null. Members not listed in the case are not checked.
        EXPECT_EQ(sent.value(key, json()), value) << key;
    }
}

// A sale is sent with a negative quantity: "SELL tsla 2.5" is previewed as 2.5 but goes out as
// -2.5. Prices show at least two decimals and more where needed, so 185 becomes 185.00 while
// 0.0001 is not rounded to 0.00. Side, symbol and --tif are given in both cases of letters to show
// that case does not matter.
INSTANTIATE_TEST_SUITE_P(
    Dxtrade, OrderTickets,
    ::testing::Values(
        TicketCase{"market",
                   {"buy", "aapl", "10"},
                   "BUY 10 AAPL MARKET DAY",
                   {{"orderType", "MARKET"}, {"limitPrice", nullptr}, {"stopPrice", nullptr}}},
        TicketCase{"stop_market_sell_gtc",
                   {"SELL", "tsla", "2.5", "--stop", "185", "--tif", "gtc"},
                   "SELL 2.5 TSLA STOP_MARKET stop 185.00 GTC",
                   {{"orderType", "STOP_MARKET"},
                    {"stopPrice", 185.0},
                    {"quantity", -2.5},
                    {"timeInForce", "GTC"}}},
        TicketCase{"stop_limit_ioc",
                   {"buy", "AAPL", "5", "--limit", "184.5", "--stop", "185", "--tif", "IOC"},
                   "BUY 5 AAPL STOP_LIMIT stop 185.00 limit 184.50 IOC",
                   {{"orderType", "STOP_LIMIT"},
                    {"limitPrice", 184.5},
                    {"stopPrice", 185.0},
                    {"timeInForce", "IOC"}}},
        TicketCase{"sub_penny_limit_fok",
                   {"buy", "aapl", "100", "--limit", "0.0001", "--tif", "fok"},
                   "BUY 100 AAPL LIMIT 0.0001 FOK",
                   {{"limitPrice", 0.0001}, {"timeInForce", "FOK"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrderCommand, PrintsThePlacedOrderAsJson) {
    SimProcess sim(trading_scenario({{"order_reply", {{"status", "WORKING"}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, {"order", "sell", "aapl", "3", "-y", "-o", "json"});

    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Parses all of standard output, so a stray line next to the JSON would make it throw.
    const json printed = json::parse(run.out);
    EXPECT_EQ(printed["order_id"], "1000");
    EXPECT_EQ(printed["order_chain_id"], "1000");
    EXPECT_EQ(printed["symbol"], "AAPL");
    EXPECT_EQ(printed["side"], "SELL");
    EXPECT_EQ(printed["type"], "MARKET");
    EXPECT_EQ(printed["status"], "WORKING");
    // Positive although this is a sale: the direction is in "side", unlike in the payload sent to
    // the broker.
    EXPECT_EQ(printed["quantity"], 3.0);
}

// Neither --yes nor a terminal is given, so a dry run must get through without a confirmation.
TEST(OrderCommand, DryRunShowsThePreCheckAndPlacesNothing) {
    SimProcess sim(trading_scenario({{"order_reply", {{"status", "WORKING"}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run =
        run_cli(sim, {"order", "buy", "aapl", "10", "--limit", "190.5", "--dry-run"});

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The order of the lines matters: the pre-check has to be shown before the run says that it
    // stops.
    EXPECT_TRUE(has_lines_in_order(
        run.err, {"Order: BUY 10 AAPL LIMIT 190.50 DAY on account A1 (Paper)",
                  "[order] pre-check (200): resultingBP=98765.43, estimatedBPEffect=-1234.5679, "
                  "PDT=false",
                  "Dry run: nothing was placed."}))
        << run.err;
    EXPECT_THAT(sim.requests_to(kOrderPath), IsEmpty());
    ASSERT_EQ(sim.requests_to(kPreCheckPath).size(), 1u);
    // The instrument lookup takes place in a dry run too, since the pre-check needs the id that
    // belongs to "aapl".
    EXPECT_EQ(body_of(sim.requests_to(kPreCheckPath)[0])["legs"][0]["instrumentId"], 1001);
}

TEST(OrderCommand, WithoutATerminalAndWithoutYesNothingIsSent) {
    SimProcess sim(trading_scenario({{"order_reply", {{"status", "WORKING"}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, {"order", "buy", "aapl", "10"});

    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err,
                HasSubstr("\nRefusing to place an order without confirmation: add --yes\n"));
    EXPECT_THAT(sim.requests_to(kOrderPath), IsEmpty());
    EXPECT_THAT(sim.requests_to(kPreCheckPath), IsEmpty());
    // The refusal comes before the instrument lookup as well, not just before the pre-check.
    EXPECT_THAT(sim.requests_to("/api/instruments/info"), IsEmpty());
}

TEST(OrderCommand, TheTerminalPromptPlacesOnlyOnYes) {
    SimProcess sim(trading_scenario({{"order_reply", {{"status", "WORKING"}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    // Both refusals run before the first check and the agreement after it, so an order placed by a
    // refused run cannot be mistaken for the agreed one. An empty line counts as no.
    ProcessResult declined = run_cli(sim, {"order", "buy", "aapl", "10"}, typed("n\n"));
    ProcessResult empty = run_cli(sim, {"order", "buy", "aapl", "10"}, typed("\n"));
    EXPECT_THAT(sim.requests_to(kOrderPath), IsEmpty());
    // Blanks around the answer and its case are ignored, so " YES " is a yes.
    ProcessResult agreed = run_cli(sim, {"order", "buy", "aapl", "10"}, typed(" YES \n"));

    for (const ProcessResult* refused : {&declined, &empty}) {
        EXPECT_EQ(refused->exit_code, 1) << refused->err;
        EXPECT_THAT(refused->err, HasSubstr("Place this order? [y/N] "));
        EXPECT_THAT(refused->err, HasSubstr("Order not placed.\n"));
    }
    EXPECT_EQ(agreed.exit_code, 0) << agreed.err;
    EXPECT_THAT(agreed.err, HasSubstr("Place this order? [y/N] "));
    EXPECT_EQ(agreed.out, "Order 1000 placed: WORKING\n");
    // The total over all three runs.
    EXPECT_EQ(sim.requests_to(kOrderPath).size(), 1u);
}

TEST(OrderCommand, ARejectionEndsWithTheBrokersReason) {
    // The POST itself succeeds; the rejection arrives 50 ms later as the broker's report.
    // ARefusedRequestIsAFailureWithTheBody covers the other way, an HTTP error.
    SimProcess sim(trading_scenario(
        {{"order_reply", {{"after_ms", 50}, {"reject", "Not enough buying power"}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, {"order", "buy", "aapl", "10", "-y"});

    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("\nOrder rejected: Not enough buying power\n"));
    // A rejected order must not be sent a second time.
    EXPECT_EQ(sim.requests_to(kOrderPath).size(), 1u);
}

TEST(OrderCommand, ARefusedRequestIsAFailureWithTheBody) {
    json s = trading_scenario();
    // This route answers the POST with status 400, so the failure is known from the HTTP reply
    // without a report from the broker.
    s["http"] = {{"routes",
                  {{{"method", "POST"},
                    {"path", kOrderPath},
                    {"status", 400},
                    {"body", {{"error", "Bad Request"}, {"message", "market closed"}}}}}}};
    SimProcess sim(s);
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, {"order", "buy", "aapl", "10", "-y"});

    EXPECT_EQ(run.exit_code, 1) << run.err;
    // Worded differently from a rejection by report, which starts with "Order rejected: " and ends
    // with status 1 as well.
    EXPECT_THAT(run.err,
                HasSubstr("\nFailed to place order: HTTP error: Order rejected: HTTP 400 "));
    EXPECT_THAT(run.err, HasSubstr("market closed"));
}

// Nothing is reported within the window: status 3, so that no script sends the order again.
TEST(OrderCommand, SilenceEndsWithStatusThree) {
    // No order_reply is set, so the order is received, as the count below shows, but nothing more
    // is heard of it.
    SimProcess sim(trading_scenario());
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, {"order", "buy", "aapl", "10", "-y"});

    // Status 1 would say that the order failed, which is not known here: it may be live at the
    // broker.
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("\nOrder sent; the broker has not confirmed it yet: check "
                                   "`corvdesk-cli orders`\n"));
    EXPECT_EQ(sim.requests_to(kOrderPath).size(), 1u);
}

TEST(OrderCommand, AnUnknownSymbolIsRefusedBeforeTheOrder) {
    SimProcess sim(trading_scenario({{"order_reply", {{"status", "WORKING"}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, {"order", "buy", "zzzz", "10", "-y"});

    EXPECT_EQ(run.exit_code, 1) << run.err;
    // The lookup of the symbol fails with 404, and "not placed" tells the user that no order went
    // out, in contrast to the silent case.
    EXPECT_THAT(run.err, HasSubstr("\nOrder not placed: HTTP error: get_instrument_info HTTP 404"));
    EXPECT_THAT(sim.requests_to(kOrderPath), IsEmpty());
}

// Invalid arguments are usage errors: status 2 before anything is sent, the login included.
TEST(OrderCommands, InvalidArgumentsSendNothing) {
    // One simulator serves all the runs, so its record collects whatever any of them sends.
    SimProcess sim(trading_scenario({{"order_reply", {{"status", "WORKING"}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    // "inf" and "nan" are text that number parsers commonly accept, and 1e999 is too large for a
    // double, so checking for digits or for a positive value alone would not cover the list. The
    // last three leave out a required argument.
    const std::vector<std::vector<std::string>> invalid = {
        {"order", "buy", "aapl", "0"},
        {"order", "buy", "aapl", "-5"},
        {"order", "buy", "aapl", "ten"},
        {"order", "buy", "aapl", "inf"},
        {"order", "buy", "aapl", "nan"},
        {"order", "buy", "aapl", "1e999"},
        {"order", "buy", "aapl", "10", "--limit", "0"},
        {"order", "buy", "aapl", "10", "--limit", "-1"},
        {"order", "buy", "aapl", "10", "--stop", "abc"},
        {"order", "hold", "aapl", "10"},
        {"order", "buy", "aapl", "10", "--tif", "GTD"},
        {"order", "buy", "aapl", "10", "-o", "csv"},
        {"order", "buy", "aapl"},
        {"cancel"},
        {"close"},
    };
    for (const auto& args : invalid) {
        ProcessResult run = run_cli(sim, args);
        EXPECT_EQ(run.exit_code, 2) << ::testing::PrintToString(args) << run.err;
        EXPECT_THAT(run.err, Not(HasSubstr("Connecting to"))) << ::testing::PrintToString(args);
    }
    // Checked once after the loop: a request from any run, even a login, would show up here.
    EXPECT_THAT(sim.requests(), IsEmpty());
}

TEST(CancelCommand, CancelsByTheChainIdAndReportsTheCancellation) {
    SimProcess sim(
        trading_scenario({{"cancel_reply", {{"after_ms", 50}, {"status", "CANCELED"}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult by_chain = run_cli(sim, {"cancel", "ch-1", "--yes"});
    // The order id of a known order finds its chain.
    ProcessResult by_order = run_cli(sim, {"cancel", "o-1", "-y"});

    // Both runs must read the same, so the one given o-1 also reports ch-1, the id that was really
    // sent.
    for (const ProcessResult* run : {&by_chain, &by_order}) {
        EXPECT_EQ(run->exit_code, 0) << run->err;
        EXPECT_EQ(run->out, "Order ch-1 cancelled\n");
        EXPECT_THAT(run->err, HasSubstr("\nCancel: order ch-1 (BUY 10 TSLA LIMIT 242.50, WORKING) "
                                        "on account A1 (Paper)\n"));
    }
    const auto cancels = sim.requests_to(kCancelPath);
    // One request for each run, as neither form may send twice.
    ASSERT_EQ(cancels.size(), 2u);
    for (const auto& cancel : cancels) {
        EXPECT_EQ(cancel.method, "DELETE");
        // The order id o-1 must not appear here: it has been replaced by its chain before the
        // request is built.
        EXPECT_EQ(cancel.query, "accountId=A1&orderChainId=ch-1");
    }
}

// A cancel can be refused in two ways, by the broker's report after the request or by the HTTP
// status of the request, and both must end alike.
TEST(CancelCommand, RefusalsEndWithStatusOne) {
    json s = trading_scenario({{"cancel_reply", {{"reject", "Order is already filled"}}}});
    // The route applies only where the query has orderChainId=gone, so the cancel of ch-1 passes
    // it by and gets the reject reply. "gone" matches no order in account_frame, yet it is sent on
    // as given and the broker decides.
    s["http"] = {{"routes",
                  {{{"method", "DELETE"},
                    {"path", kCancelPath},
                    {"query", {{"orderChainId", "gone"}}},
                    {"status", 404},
                    {"body", {{"error", "Not Found"}, {"message", "no such order"}}}}}}};
    SimProcess sim(s);
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult on_stream = run_cli(sim, {"cancel", "ch-1", "-y"});
    ProcessResult by_status = run_cli(sim, {"cancel", "gone", "-y"});

    EXPECT_EQ(on_stream.exit_code, 1) << on_stream.err;
    EXPECT_THAT(on_stream.err, HasSubstr("\nCancel refused: Order is already filled\n"));
    EXPECT_EQ(by_status.exit_code, 1) << by_status.err;
    EXPECT_THAT(by_status.err, HasSubstr("\nCancel refused: Cancel rejected: HTTP 404 "));
    // Joined so that one check shows both runs left standard output empty.
    EXPECT_EQ(on_stream.out + by_status.out, "");
}

TEST(CancelCommand, NeedsConfirmation) {
    SimProcess sim(trading_scenario({{"cancel_reply", {{"status", "CANCELED"}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    // Without a terminal the program refuses at once; with one it asks, and "no" declines. The two
    // have different messages but the same status.
    ProcessResult unasked = run_cli(sim, {"cancel", "ch-1"});
    ProcessResult declined = run_cli(sim, {"cancel", "ch-1"}, typed("no\n"));

    EXPECT_EQ(unasked.exit_code, 1);
    EXPECT_THAT(unasked.err,
                HasSubstr("\nRefusing to cancel an order without confirmation: add --yes\n"));
    EXPECT_EQ(declined.exit_code, 1);
    EXPECT_THAT(declined.err, HasSubstr("Cancel this order? [y/N] "));
    EXPECT_THAT(declined.err, HasSubstr("Cancel not sent.\n"));
    EXPECT_THAT(sim.requests_to(kCancelPath), IsEmpty());
}

// A close goes to its own path with the position's key, not as an opposite order, so the last
// check wants no request on kOrderPath.
TEST(CloseCommand, ClosesThePositionByItsCode) {
    SimProcess sim(trading_scenario({{"close_reply", {{"after_ms", 50}, {"status", "FILLED"}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, {"close", "aapl", "-y"});

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Order close-1 placed: FILLED\n");
    // Side and quantity are not typed by the user: they follow from the position, where +100 means
    // selling 100.
    EXPECT_THAT(run.err, HasSubstr("\nClose: SELL 100 AAPL MARKET (whole position) on account A1 "
                                   "(Paper)\n"));
    const auto closes = sim.requests_to(kClosePath);
    ASSERT_EQ(closes.size(), 1u);
    const json sent = body_of(closes[0]);
    // The key is put together from the account, the symbol and the position code PC-1 of
    // account_frame; the instrument id of the position is not part of it.
    EXPECT_EQ(sent["positionKey"],
              json({{"accountId", "A1"}, {"positionCode", "PC-1"}, {"symbol", "AAPL"}}));
    EXPECT_THAT(sent["requestId"].get<std::string>(), StartsWith("gwt-uid-"));
    EXPECT_THAT(sim.requests_to(kOrderPath), IsEmpty());
}

TEST(CloseCommand, DryRunRefusalAndNoPositionSendNothing) {
    SimProcess sim(trading_scenario({{"close_reply", {{"reject", "Market closed"}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult dry = run_cli(sim, {"close", "aapl", "--dry-run"});
    ProcessResult unasked = run_cli(sim, {"close", "aapl"});
    ProcessResult none = run_cli(sim, {"close", "msft", "-y"});
    // Has to stand before the next run, which does send a close; afterwards the count could no
    // longer show that these three sent nothing.
    EXPECT_THAT(sim.requests_to(kClosePath), IsEmpty());
    ProcessResult rejected = run_cli(sim, {"close", "AAPL", "-y"});

    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_TRUE(has_lines_in_order(
        dry.err, {"Close: SELL 100 AAPL MARKET (whole position) on account A1 (Paper)",
                  "Dry run: nothing was sent."}))
        << dry.err;
    EXPECT_EQ(unasked.exit_code, 1);
    EXPECT_THAT(unasked.err,
                HasSubstr("\nRefusing to close a position without confirmation: add --yes\n"));
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_THAT(none.err, HasSubstr("\nNo open position in MSFT\n"));
    // A refused close names no order, only the symbol.
    EXPECT_EQ(rejected.exit_code, 1) << rejected.err;
    EXPECT_THAT(rejected.err, HasSubstr("\nOrder rejected: Market closed\n"));
    // Still one after four runs, and it belongs to the rejected close.
    EXPECT_EQ(sim.requests_to(kClosePath).size(), 1u);
}

// Tables are compared to the letter, since scripts may read them by column: --ids may add a column
// in front but must not shift or change the rest.
TEST(OrdersCommand, IdsPutsTheCancelIdFirstAndLeavesThePlainTableAlone) {
    SimProcess sim(trading_scenario());
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult with_ids = run_cli(sim, {"-q", "orders", "--ids"});
    ProcessResult plain = run_cli(sim, {"-q", "orders"});

    EXPECT_EQ(with_ids.exit_code, 0) << with_ids.err;
    // The id shown is the chain id ch-1, not o-1. The Id column is as wide as this id plus one
    // blank, so the rule under the heading is five dashes longer than in the plain table.
    EXPECT_EQ(with_ids.out,
              "Id   Symbol       Side     Type      Qty      Price     Status\n"
              "--------------------------------------------------------------\n"
              "ch-1 TSLA          BUY    LIMIT     10.0     242.50    WORKING\n");
    EXPECT_EQ(plain.out,
              "Symbol       Side     Type      Qty      Price     Status\n"
              "---------------------------------------------------------\n"
              "TSLA          BUY    LIMIT     10.0     242.50    WORKING\n");
}

}  // namespace
}  // namespace corvdesk::test
