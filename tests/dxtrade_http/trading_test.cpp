// Orders, cancels, closes, symbol search, instrument details and order-history requests through
// DxTradeBroker against the simulator.
#include <gtest/gtest.h>

#include <regex>

#include "sim_fixture.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk::dxtrade {
namespace {

// Sets just the fields a market order needs and leaves the others at their defaults. The payload
// pattern below shows that no price is sent for such a ticket.
OrderTicket market_buy(double quantity) {
    OrderTicket ticket;
    ticket.symbol = "AAPL";
    ticket.side = "BUY";
    ticket.order_type = "MARKET";
    ticket.quantity = quantity;
    ticket.time_in_force = "DAY";
    return ticket;
}

// One place_order call must give two requests, first the pre-check and then the order. The test
// also fixes what is written to stderr for each step, since that is how a user can follow the
// order.
TEST(PlaceOrder, PreCheckThenOrderWithTheSamePayload) {
    // START_SIM declares sim in this scope and leaves the test if the simulator did not start. It
    // holds an ASSERT, so it can be used just in functions that return void.
    START_SIM(sim, routes_scenario({}));
    // No current account, which the payload shows as an empty accountId. The order still goes out.
    auto broker = broker_for(session_for(sim), std::nullopt);
    test::StderrCapture capture;
    auto result = broker->place_order(market_buy(100));
    // finish ends the capture and hands over the text, so it comes after the call under test and
    // before the checks.
    const std::string err = capture.finish();
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_TRUE(contains(*result, "\"status\":\"ACCEPTED\""));

    const auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/api/prospectiveMetrics/orders/single");
    EXPECT_EQ(requests[1].path, "/api/orders/single");
    // The bodies include the request id, whose four digits are not fixed. Equality therefore shows
    // that the pre-check is about the very order that follows.
    EXPECT_EQ(requests[0].body, requests[1].body);
    // The pattern must match the whole body, so an added, missing or reordered key fails the test.
    // Keys stand in alphabetical order, and the quantity is written as 100 although the ticket
    // holds a double. The four digits after gwt-uid- are left open.
    const std::regex payload(
        R"(\{"accountId":"","legs":\[\{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"\}\],)"
        R"("orderSide":"BUY","orderType":"MARKET","quantity":100,"requestId":"gwt-uid-[0-9]{4}-trk-5150",)"
        R"("timeInForce":"DAY"\})");
    EXPECT_TRUE(std::regex_match(requests[1].body, payload)) << requests[1].body;

    const std::string base = sim.base_url();
    // Both lines are joined in one string, so the payload line must stand directly before the
    // pre-check line with nothing in between.
    const std::string expected_lines = "[order] payload: " + requests[1].body + "\n[order] POST " +
                                       base + "/api/prospectiveMetrics/orders/single (pre-check)\n";
    EXPECT_TRUE(contains(err, expected_lines)) << err;
    // Buying power is shown with two decimals and the estimated effect with four. The figures come
    // from the simulator's own pre-check reply, as the scenario has no routes.
    EXPECT_TRUE(contains(err,
                         "[order] pre-check (200): resultingBP=98765.43, "
                         "estimatedBPEffect=-1234.5679, PDT=false\n"))
        << err;
    EXPECT_TRUE(contains(err, "[order] POST " + base + "/api/orders/single (order)\n")) << err;
}

// The pre-check informs the user but does not decide. An unreadable reply, an error status and a
// dropped connection must all still lead to exactly one order.
TEST(PlaceOrder, PreCheckOutcomeNeverStopsTheOrder) {
    // The text is 6 + 600 + 7 = 613 characters long, so the log must cut it. The expected line
    // ends right after the first 500: the opening tag and 494 letters.
    const std::string html = "<html>" + std::string(600, 'h') + "</html>";
    // pre_check holds the route's fields without its path, and line is what stderr must contain. A
    // resultingBP that is not a number makes the log fall back to the raw body. With a numeric
    // one, a missing effect reads as 0.0000 and a missing day-trader flag as false. The value
    // -1.005 prints as -1.00 because the nearest double lies slightly closer to zero. The dropped
    // case gives just the start of its line, since the rest is the transport's own text.
    const struct {
        const char* label;
        json pre_check;
        std::string line;
    } cases[] = {
        {"html",
         {{"body_text", html}},
         "[order] pre-check response (200): " + html.substr(0, 500) + "\n"},
        {"no_resulting_bp",
         {{"status", 422}, {"body", {{"resultingBP", "x"}}}},
         R"([order] pre-check response (422): {"resultingBP":"x"})"
         "\n"},
        {"defaults",
         {{"body", {{"resultingBP", 5}}}},
         "[order] pre-check (200): resultingBP=5.00, estimatedBPEffect=0.0000, PDT=false\n"},
        {"day_trader",
         {{"body",
           {{"resultingBP", -1.005},
            {"estimatedBPEffect", 2},
            {"metrics", {{"potentialDayTrader", true}}}}}},
         "[order] pre-check (200): resultingBP=-1.00, estimatedBPEffect=2.0000, PDT=true\n"},
        {"dropped", {{"drop", true}}, "[order] pre-check failed (continuing): "},
    };
    for (const auto& c : cases) {
        // The case is const, so the path is added to a copy.
        json route = c.pre_check;
        route["path"] = "/api/prospectiveMetrics/orders/single";
        // A simulator per case keeps the request count below from including the orders of earlier
        // cases.
        START_SIM(sim, routes_scenario({route}));
        auto broker = broker_for(session_for(sim));
        test::StderrCapture capture;
        auto result = broker->place_order(market_buy(1));
        const std::string err = capture.finish();
        // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the label
        // tells which one failed.
        EXPECT_TRUE(result) << c.label;
        EXPECT_TRUE(contains(err, c.line)) << c.label << "\n" << err;
        EXPECT_EQ(sim.requests_to("/api/orders/single").size(), 1u) << c.label;
    }
}

// A refused order must report the status and the back end's body word for word, because the reason
// for the refusal is in that body. The same request also shows how a route is sent.
TEST(PlaceOrder, RejectedOrderAndRouteInPayload) {
    // The route covers just the order path. The pre-check before it gets the simulator's usual
    // reply.
    START_SIM(sim, routes_scenario({{{"path", "/api/orders/single"},
                                     {"status", 400},
                                     {"body", {{"error", "INSUFFICIENT_BP"}}}}}));
    auto broker = broker_for(session_for(sim), "A1", "SMART");
    auto result = broker->place_order(market_buy(3));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              BrokerError::http(R"(Order rejected: HTTP 400 {"error":"INSUFFICIENT_BP"})"));
    const auto sent = sim.requests_to("/api/orders/single");
    ASSERT_EQ(sent.size(), 1u);
    // The two keys are checked as neighbours, which holds because the payload is in alphabetical
    // order and additionalParameters follows accountId.
    EXPECT_TRUE(contains(sent[0].body,
                         R"("accountId":"A1","additionalParameters":{"DXBRO_ROUTING":"SMART"})"));
}

// The ids travel in the query string, so they have to be percent-encoded. Otherwise the & and =
// inside an id would split it into further parameters.
TEST(CancelOrder, DeleteWithEncodedQuery) {
    // The route applies just when orderChainId is "bad". The first cancel does not match it and
    // gets the simulator's own {"status":"OK"}.
    START_SIM(sim, routes_scenario({{{"path", "/api/orders/cancel"},
                                     {"query", {{"orderChainId", "bad"}}},
                                     {"status", 500},
                                     {"body_text", "nope"}}}));
    auto broker = broker_for(session_for(sim));
    auto done = broker->cancel_order("A 1", "C/7&x=1");
    ASSERT_TRUE(done) << done.error().to_string();
    // On success the caller gets the reply body unchanged.
    EXPECT_EQ(*done, R"({"status":"OK"})");
    auto refused = broker->cancel_order("A1", "bad");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), BrokerError::http("Cancel rejected: HTTP 500 nope"));
    const auto sent = sim.requests_to("/api/orders/cancel");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "DELETE");
    // The space becomes %20, / becomes %2F, & becomes %26 and = becomes %3D. So "C/7&x=1" arrives
    // as one value.
    EXPECT_EQ(sent[0].query, "accountId=A%201&orderChainId=C%2F7%26x%3D1");
}

// A close names the position by account, position code and symbol. The account comes from the
// broker, not from the call.
TEST(ClosePosition, SendsKeyAndRandomRequestId) {
    START_SIM(sim, routes_scenario({}));
    auto broker = broker_for(session_for(sim), "A1");
    ASSERT_TRUE(broker->close_position("P-9", "AAPL"));
    const auto sent = sim.requests_to("/api/positions/close");
    ASSERT_EQ(sent.size(), 1u);
    // After gwt-uid- and four digits comes a random UUID of version 4, hence the fixed 4 and the
    // [89ab] at the start of the third and fourth groups. An order has the tracking id in that
    // place.
    const std::regex body(
        R"(\{"positionKey":\{"accountId":"A1","positionCode":"P-9","symbol":"AAPL"\},)"
        R"("requestId":"gwt-uid-[0-9]{4}-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"\})");
    EXPECT_TRUE(std::regex_match(sent[0].body, body)) << sent[0].body;
}

TEST(ClosePosition, RefusalCarriesStatusAndBody) {
    START_SIM(sim, routes_scenario({{{"path", "/api/positions/close"},
                                     {"status", 409},
                                     {"body_text", "already closing"}}}));
    // The broker is a temporary that ends with this statement, while the result stays usable for
    // the checks.
    auto result = broker_for(session_for(sim))->close_position("P-9", "AAPL");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), BrokerError::http("Close rejected: HTTP 409 already closing"));
}

// Scenario shared by the symbol and instrument tests. Its routes catch a few special queries to
// produce failures, and other queries are answered from the instruments list.
json instruments_scenario() {
    json scenario = routes_scenario({
        {{"path", "/api/suggest/multiasset"},
         {"query", {{"text", "FAIL"}}},
         {"status", 500},
         {"body_text", "search down"}},
        {{"path", "/api/suggest/multiasset"},
         {"query", {{"text", "HTML"}}},
         {"body_text", "<html>"}},
        {{"path", "/api/instruments/info"},
         {"query", {{"symbol", "BADJSON"}}},
         {"body", {{"symbol", 5}}}},
    });
    // One id is a number and the other a string, and the tests expect both as text, "77" and
    // "1001". The entries also differ in which optional fields they have.
    scenario["instruments"] = {
        {{"id", 77},
         {"symbol", "BRK/B"},
         {"description", "Berkshire Hathaway B"},
         {"type", "STOCK"},
         {"exchange", "NYSE"},
         {"priceIncrement", 0.01}},
        {{"id", "1001"},
         {"symbol", "AAPL"},
         {"type", "STOCK"},
         {"quantityIncrement", 1.0},
         {"open", true},
         {"additionalFields", {{"EASY_TO_BORROW", "Y"}}}},
    };
    return scenario;
}

TEST(SearchSymbol, EncodesTheTextAndReadsTheSuggestions) {
    START_SIM(sim, instruments_scenario());
    auto broker = broker_for(session_for(sim));
    // The slash must be encoded on the way out, yet the simulator still has to find the symbol, so
    // this covers both directions.
    auto hits = broker->search_symbol("BRK/B");
    ASSERT_TRUE(hits) << hits.error().to_string();
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0],
              (SymbolSearchHit{"77", "BRK/B", "Berkshire Hathaway B", "STOCK", "NYSE", 0.01}));
    const auto sent = sim.requests_to("/api/suggest/multiasset");
    // Checked before the next search, which would add a second request to the record.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, "text=BRK%2FB&instrumentTypes=STOCK&instrumentTypes=ETF&groupBy=NONE");

    // A search without matches is a success with an empty list, not an error.
    auto none = broker->search_symbol("ZZZ");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// Covers three ways to fail: an error status, a reply that is not JSON and no connection. The
// first two must begin with the operation's name so that a caller can tell where the message came
// from.
TEST(SearchSymbol, FailuresNameTheOperation) {
    START_SIM(sim, instruments_scenario());
    auto broker = broker_for(session_for(sim));
    auto failed = broker->search_symbol("FAIL");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), BrokerError::http("search_symbol HTTP 500 search down"));
    // This reply has status 200, so the failure comes from reading the body. Just the prefix is
    // compared, because the rest is the parser's wording.
    auto unparsable = broker->search_symbol("HTML");
    ASSERT_FALSE(unparsable);
    EXPECT_TRUE(unparsable.error().message.starts_with("search_symbol parse error: "));
    auto unreachable = broker_for(unreachable_session())->search_symbol("AAPL");
    ASSERT_FALSE(unreachable);
    // The text depends on the transport, so the test asks merely that there is one.
    EXPECT_FALSE(unreachable.error().message.empty());
}

// Checks a good reply, an unknown symbol and a reply of the wrong shape, in that order on one
// broker.
TEST(GetInstrumentInfo, ReadsTheInstrumentAndNamesFailures) {
    START_SIM(sim, instruments_scenario());
    auto broker = broker_for(session_for(sim));
    auto apple = broker->get_instrument_info("AAPL");
    ASSERT_TRUE(apple) << apple.error().to_string();
    EXPECT_EQ(apple->id, "1001");
    EXPECT_EQ(apple->quantity_increment, 1.0);
    EXPECT_EQ(apple->open, true);
    // The map is optional, so its presence is asserted before it is read.
    ASSERT_TRUE(apple->additional_fields);
    EXPECT_EQ(apple->additional_fields->at("EASY_TO_BORROW"), "Y");
    // Index 0 is the AAPL request, the first one sent. If nothing was recorded, at throws and the
    // test fails instead of reading past the end.
    EXPECT_EQ(sim.requests_to("/api/instruments/info").at(0).query,
              "symbol=AAPL&timezoneOffset=-300&withExDividends=true");

    // No route matches NOPE, so the 404 and its JSON body are the simulator's own answer for a
    // symbol it does not have.
    auto unknown = broker->get_instrument_info("NOPE");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(
        unknown.error(),
        BrokerError::http(
            R"(get_instrument_info HTTP 404 {"error":"Not Found","message":"Unknown symbol NOPE"})"));
    // The body is valid JSON, but its symbol is the number 5 instead of a string. A field of the
    // wrong type must count as a parse error too.
    auto bad = broker->get_instrument_info("BADJSON");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message.starts_with("get_instrument_info parse error: "))
        << bad.error().message;
}

// The result is dropped on purpose, as the test is about the request. The & and = of the symbol go
// out as %26 and %3D, so accountId stays part of the symbol and does not become a parameter.
TEST(GetInstrumentInfo, SymbolCannotAddQueryParameters) {
    START_SIM(sim, instruments_scenario());
    (void)broker_for(session_for(sim))->get_instrument_info("AAPL&accountId=X");
    const auto sent = sim.requests_to("/api/instruments/info");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query,
              "symbol=AAPL%26accountId%3DX&timezoneOffset=-300&withExDividends=true");
}

// The call returns success or an error and no orders. The test therefore looks at the request
// itself and at the two kinds of failure.
TEST(RequestOrderHistory, SucceedsOnlyWhenTheBackEndTookTheRequest) {
    // Just a query with from=-1 meets this route, so the first call succeeds and the second one is
    // refused.
    START_SIM(sim, routes_scenario({{{"path", "/api/orders/historyToOrders"},
                                     {"query", {{"from", "-1"}}},
                                     {"status", 500},
                                     {"body_text", "history offline"}}}));
    auto broker = broker_for(session_for(sim));
    EXPECT_TRUE(broker->request_order_history(1700000000000, 1700086400000));
    const auto sent = sim.requests_to("/api/orders/historyToOrders");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // Both bounds go into the query unchanged, and the POST has an empty body.
    EXPECT_EQ(sent[0].query, "from=1700000000000&to=1700086400000");
    EXPECT_EQ(sent[0].body, "");

    auto refused = broker->request_order_history(-1, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              BrokerError::http("Order history request rejected: HTTP 500 history offline"));
    // Here the request gets no reply at all, which must also come back as an error rather than as
    // success.
    auto unreachable = broker_for(unreachable_session())->request_order_history(0, 1);
    ASSERT_FALSE(unreachable);
    EXPECT_FALSE(unreachable.error().message.empty());
}

// The session points at a closed port, so a call that needed the back end would fail. These must
// succeed with empty lists, and disconnect must return without a connection.
TEST(DxTradeBroker, StreamFedOperationsAnswerEmpty) {
    auto broker = broker_for(unreachable_session());
    EXPECT_EQ(broker->broker_name(), "dxtrade");
    EXPECT_EQ(broker->fetch_positions(), BrokerResult<std::vector<Position>>{});
    EXPECT_EQ(broker->fetch_open_orders(), BrokerResult<std::vector<Order>>{});
    broker->disconnect();
}

}  // namespace
}  // namespace corvdesk::dxtrade
