// IbkrBroker's operations against the simulator's TWS side: orders, cancels, contracts, the
// account switch, the on-demand fetches, refusals and no-ops, and what is left after disconnect.
#include "core/ibkr/ibkr_broker.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/ibkr/connect.hpp"
#include "ibkr/ibkr_sim.hpp"
#include "ibkr/order_ticket.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk::ibkr::test {
namespace {

using corvdesk::test::SimProcess;
using corvdesk::test::StderrCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A connected broker for one test; disconnected at the end so no connection outlives it.
class IbkrBrokerTest : public ::testing::Test {
  protected:
    // Starts a simulator with the paper account changed by `overrides`, then connects to it.
    // ASSERT macros need a function that returns void, so the results are handed over through the
    // members.
    void connect(json overrides = json::object()) {
        sim_.emplace(paper_account(std::move(overrides)));
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        auto outcome = connect_with_timings(config_for(*sim_), quick_timings());
        ASSERT_TRUE(outcome) << outcome.error().to_string();
        // Copied before the move below, so that `broker_` and `outcome_` share ownership of one
        // broker.
        broker_ = outcome->broker;
        // Kept whole: dropping the unused stream start would end the P&L subscription.
        outcome_.emplace(std::move(*outcome));
    }
    void TearDown() override {
        // `broker_` is empty when the connect failed or when a test has reset it after its own
        // disconnect.
        if (broker_) broker_->disconnect();
    }

    // Orders and cancels are not answered before the call returns; an answered request after
    // them makes sure the simulator has recorded them (one connection keeps its order).
    void sync() { ASSERT_TRUE(broker_->fetch_open_orders()); }

    // The names of the messages the client sent after connecting, in order.
    std::vector<std::string> sent_after_connect() const {
        // REQ_PNL marks the end of the connect. The flag is set after the push, so that message is
        // itself left out: REQ_POSITIONS, REQ_PNL, PLACE_ORDER gives just PLACE_ORDER. If the
        // connect sent anything after REQ_PNL, it would show up here as the test's own traffic.
        std::vector<std::string> names;
        bool connected = false;
        for (const json& message : sim_->tws_messages()) {
            const std::string name = message.value("name", "");
            if (connected) names.push_back(name);
            if (name == "REQ_PNL") connected = true;
        }
        return names;
    }

    // Declared first and so destroyed last: the broker and the connect outcome are released while
    // the simulator object still exists.
    std::optional<SimProcess> sim_;
    std::optional<ConnectOutcome> outcome_;
    std::shared_ptr<Broker> broker_;
};

// The two orders take consecutive ids from one counter, 1001 and then 1002. The texts come back at
// once; what really went over the wire is checked afterwards from the simulator's record.
TEST_F(IbkrBrokerTest, PlaceOrderSendsAStockOrderWithTheNextOrderId) {
    connect();
    EXPECT_EQ(broker_->place_order(stock_ticket("BUY", "LIMIT", 101.5, "GTC")),
              "Order 1001 submitted");
    EXPECT_EQ(broker_->place_order(stock_ticket("SSHORT", "MARKET", std::nullopt, "GTD")),
              "Order 1002 submitted");
    sync();

    const auto placed = sim_->tws_messages("PLACE_ORDER");
    ASSERT_EQ(placed.size(), 2u);
    // Recorded fields are text, numbers included, so the price must be written as "101.5" and the
    // quantity as "25", without trailing zeros.
    const json& limit = placed[0]["fields"];
    EXPECT_EQ(limit.value("order_id", ""), "1001");
    EXPECT_EQ(limit.value("symbol", ""), "AAPL");
    EXPECT_EQ(limit.value("sec_type", ""), "STK");
    EXPECT_EQ(limit.value("exchange", ""), "SMART");
    EXPECT_EQ(limit.value("currency", ""), "USD");
    EXPECT_EQ(limit.value("action", ""), "BUY");
    EXPECT_EQ(limit.value("quantity", ""), "25");
    EXPECT_EQ(limit.value("order_type", ""), "LMT");
    EXPECT_EQ(limit.value("limit_price", ""), "101.5");
    EXPECT_EQ(limit.value("tif", ""), "GTC");
    EXPECT_EQ(limit.value("account", ""), "DU123");
    const json& market = placed[1]["fields"];
    // SSHORT has no action of its own on the wire and goes out as a plain SELL. GTD is accepted
    // but sent as DAY, unlike GTC above, which passes through unchanged.
    EXPECT_EQ(market.value("action", ""), "SELL");
    EXPECT_EQ(market.value("order_type", ""), "MKT");
    EXPECT_EQ(market.value("tif", ""), "DAY");
}

// The proof is the valid order at the end: it still gets 1001, so no refused order used up an id,
// and the message list shows that nothing else was sent.
TEST_F(IbkrBrokerTest, RefusalsReachNeitherTwsNorTheOrderIdCounter) {
    connect();
    EXPECT_EQ(broker_->place_order(stock_ticket("BUY", "LIMIT", std::nullopt, "DAY")),
              std::unexpected(BrokerError::config("Limit price required for LIMIT orders")));
    EXPECT_EQ(broker_->place_order(stock_ticket("BUY", "STOP", 5.0, "DAY")),
              std::unexpected(BrokerError::config("Unsupported order type: STOP")));
    // The whole text has to be a number; leading digits as in "12a" are not enough.
    EXPECT_EQ(broker_->cancel_order("DU123", "12a"),
              std::unexpected(BrokerError::config("Invalid order ID: 12a")));
    // Closing by position id is refused, and the error points the caller to the call that works by
    // symbol.
    EXPECT_EQ(broker_->close_position("X-1", "X"),
              std::unexpected(BrokerError::config("Use close_symbol_position for X instead")));
    // The three short locate calls share one error of the http kind, while the other refusals in
    // this test are of the config kind.
    const BrokerError refused = BrokerError::http("Short locate not supported");
    EXPECT_EQ(broker_->issue_short_locate("ABC", 100, "LOCA"), std::unexpected(refused));
    EXPECT_EQ(broker_->accept_short_locate("Q1"), std::unexpected(refused));
    EXPECT_EQ(broker_->decline_short_locate("Q1"), std::unexpected(refused));
    // The no-ops succeed without a request.
    EXPECT_TRUE(broker_->subscribe_quotes({"AAPL"}));
    EXPECT_TRUE(broker_->subscribe_depth({"AAPL"}, {}));
    EXPECT_TRUE(broker_->subscribe_time_and_sales({"AAPL"}, {"TSLA"}));
    // The history arrives on the stream, so without one it is not asked for.
    EXPECT_EQ(broker_->request_order_history(0, 1),
              std::unexpected(BrokerError::config("the event stream is not started")));

    // A request that TWS answers: everything sent before it has been recorded by then.
    EXPECT_EQ(broker_->place_order(stock_ticket("BUY", "MARKET", std::nullopt, "DAY")),
              "Order 1001 submitted");
    sync();
    // REQ_ALL_OPEN_ORDERS is the request made by sync(). Any message from the refusals, the
    // subscriptions or the history request would appear before PLACE_ORDER and fail the match.
    EXPECT_THAT(sent_after_connect(), ElementsAre("PLACE_ORDER", "REQ_ALL_OPEN_ORDERS"));
}

TEST_F(IbkrBrokerTest, CancelEndsOnTheConfirmationTheRefusalOrItsBound) {
    // Only the cancel of order 8 is ignored; 7 and -3 get the simulator's usual answers. The
    // account argument has no effect on the outcome, hence "ignored".
    connect(
        {{"requests",
          {{{"message", "CANCEL_ORDER"}, {"match", {{"order_id", "8"}}}, {"action", "ignore"}}}}});
    // A working order: TWS confirms with a Cancelled status.
    EXPECT_EQ(broker_->cancel_order("ignored", "+7"), "Order 7 cancelled");
    // This depends on the cancel just before it: order 7 is now Cancelled, so the same request
    // draws a refusal instead of a confirmation.
    auto confirmed = broker_->submit_cancel("ignored", "7");
    // Cancelled already: TWS refuses with its code and text, which the error carries.
    EXPECT_EQ(confirmed, std::unexpected(BrokerError::config(
                             "error 10148: OrderId 7 that needs to be cancelled cannot be "
                             "cancelled, state: Cancelled.")));
    // A sign is part of a valid number: "+7" was read as 7, and "-3" is sent to TWS, which then
    // refuses it, rather than being rejected locally like "12a".
    EXPECT_EQ(broker_->cancel_order("ignored", "-3"),
              std::unexpected(BrokerError::config(
                  "error 10147: OrderId -3 that needs to be cancelled is not found.")));
    // No answer at all: the bound ends the wait, and the text does not claim a cancellation.
    auto silent = broker_->submit_cancel("ignored", "8");
    ASSERT_TRUE(silent) << silent.error().to_string();
    EXPECT_EQ(silent->text, "Order 8 cancel sent; TWS has not confirmed it yet");
    // An unanswered cancel counts as a success, so the empty status is how a caller can tell it
    // from a confirmed one without reading the text.
    EXPECT_EQ(silent->status, std::nullopt);
    sync();
    const auto cancels = sim_->tws_messages("CANCEL_ORDER");
    // All four cancels reached TWS, in the order 7, 7, -3, 8. The first was given as "+7" and is
    // recorded as "7".
    ASSERT_EQ(cancels.size(), 4u);
    EXPECT_EQ(cancels[0]["fields"].value("order_id", ""), "7");
    EXPECT_EQ(cancels[2]["fields"].value("order_id", ""), "-3");
}

TEST_F(IbkrBrokerTest, ACancelWhoseConnectionEndsIsAnError) {
    // The simulator closes the connection on receiving the cancel. Unlike mere silence, which ends
    // as a success without a status, this must come back as an error, since no confirmation can
    // follow any more.
    connect({{"requests", {{{"message", "CANCEL_ORDER"}, {"action", "close"}}}}});
    auto cancelled = broker_->cancel_order("ignored", "7");
    ASSERT_FALSE(cancelled);
    EXPECT_THAT(cancelled.error().message,
                ::testing::StartsWith("Failed to cancel order: the connection to TWS ended"));
}

TEST_F(IbkrBrokerTest, SubmitOrderNamesTheOrderIdAndCloseSendsTheOppositeMarketOrder) {
    connect();
    auto placed = broker_->submit_order(stock_ticket("BUY", "LIMIT", 101.5, "FOK"));
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(placed->text, "Order 1001 submitted");
    EXPECT_EQ(placed->order_id, "1001");
    Position short_position;
    short_position.symbol = "TSLA";
    // The sign gives the side: a short position of -20 is closed by buying, and the order carries
    // the magnitude, 20.
    short_position.quantity = -20;
    auto closed = broker_->submit_close(short_position);
    ASSERT_TRUE(closed) << closed.error().to_string();
    // Closing orders draw on the same counter as ordinary ones, so the close follows 1001 with
    // 1002.
    EXPECT_EQ(closed->order_id, "1002");
    // check_ticket applies the order checks without placing anything: the simulator has recorded
    // two orders below, the submitted one and the close, and none for this valid ticket.
    EXPECT_TRUE(broker_->check_ticket(stock_ticket("BUY", "MARKET", std::nullopt, "DAY")));
    EXPECT_EQ(broker_->check_ticket(stock_ticket("BUY", "STOP_LIMIT", 5.0, "DAY")),
              std::unexpected(BrokerError::config("Unsupported order type: STOP_LIMIT")));
    sync();

    const auto placed_messages = sim_->tws_messages("PLACE_ORDER");
    ASSERT_EQ(placed_messages.size(), 2u);
    // A fill-or-kill order stays one: a day order could fill in part.
    EXPECT_EQ(placed_messages[0]["fields"].value("tif", ""), "FOK");
    const json& close = placed_messages[1]["fields"];
    EXPECT_EQ(close.value("symbol", ""), "TSLA");
    EXPECT_EQ(close.value("action", ""), "BUY");
    EXPECT_EQ(close.value("quantity", ""), "20");
    EXPECT_EQ(close.value("order_type", ""), "MKT");
    EXPECT_EQ(close.value("tif", ""), "DAY");
}

TEST_F(IbkrBrokerTest, SearchAndInstrumentInfo) {
    // Contract requests for HALT alone are answered with an error; the other symbols keep their
    // normal answers.
    connect({{"requests",
              {{{"message", "REQ_CONTRACT_DATA"},
                {"match", {{"symbol", "HALT"}}},
                {"error", {{"code", 321}, {"text", "Error validating request."}}}}}}});

    auto hits = broker_->search_symbol("AAPL");
    ASSERT_TRUE(hits);
    EXPECT_THAT(*hits, ElementsAre(SymbolSearchHit{"265598", "AAPL", "APPLE INC", "Stock", "NASDAQ",
                                                   std::nullopt}));
    // A search without a match is an empty list, whereas asking for the details of an unknown
    // symbol, as with NOPE below, is an error.
    EXPECT_THAT(broker_->search_symbol("ZZZ").value(), IsEmpty());

    auto aapl = broker_->get_instrument_info("AAPL");
    ASSERT_TRUE(aapl) << aapl.error().to_string();
    EXPECT_EQ(aapl->id, "265598");
    EXPECT_EQ(aapl->description, "APPLE INC");
    EXPECT_EQ(aapl->instrument_type, "Stock");
    EXPECT_EQ(aapl->price_increment, 0.01);
    EXPECT_EQ(aapl->trading_hours, "20250102:0400-20250102:2000; 20250103:CLOSED");
    // The same two fields that add_borrow_fields writes for a level above 2.5 with a share count.
    EXPECT_EQ(aapl->additional_fields,
              (TextFields{{"BORROW_STATUS", "ETB"}, {"SHORTABLE_SHARES", "104796567"}}));
    // An increment that is not known stays empty instead of becoming 0, and the call still
    // succeeds.
    EXPECT_EQ(broker_->get_instrument_info("TSLA")->price_increment, std::nullopt);

    EXPECT_EQ(broker_->get_instrument_info("NOPE"),
              std::unexpected(BrokerError::config("No contract found for NOPE")));
    // The error carries the text from TWS but not its code 321, in contrast to a refused cancel,
    // whose message includes the code.
    EXPECT_EQ(
        broker_->get_instrument_info("HALT"),
        std::unexpected(BrokerError::config("Contract details failed: Error validating request.")));
}

TEST_F(IbkrBrokerTest, SwitchAccountAndTheOnDemandFetches) {
    connect();
    auto positions = broker_->fetch_positions();
    ASSERT_TRUE(positions);
    // These are the positions of the account chosen at connect. The one belonging to DU999 is
    // filtered out until the switch below, after which it is the only one left.
    EXPECT_EQ(positions->size(), 2u);
    auto orders = broker_->fetch_open_orders();
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->size(), 2u);

    // No check and no request: an account TWS does not manage simply has no positions.
    EXPECT_TRUE(broker_->switch_account("DU999"));
    positions = broker_->fetch_positions();
    ASSERT_TRUE(positions);
    ASSERT_EQ(positions->size(), 1u);
    EXPECT_EQ(positions->front().symbol, "SPY");
    EXPECT_TRUE(broker_->switch_account("NOT-MANAGED"));
    EXPECT_THAT(broker_->fetch_positions().value(), IsEmpty());
    // Open orders are every account's.
    EXPECT_EQ(broker_->fetch_open_orders()->size(), 2u);
}

TEST_F(IbkrBrokerTest, AfterDisconnectEveryTwsOperationFailsAndASecondDisconnectSaysSo) {
    connect();
    // Started after the connect, so the connect's own lines stay out of the exact comparison at
    // the end.
    StderrCapture capture;
    broker_->disconnect();
    const BrokerError gone = BrokerError::config("IBKR client disconnected");
    EXPECT_EQ(broker_->place_order(stock_ticket("BUY", "MARKET", std::nullopt, "DAY")),
              std::unexpected(gone));
    EXPECT_EQ(broker_->cancel_order("", "7"), std::unexpected(gone));
    EXPECT_EQ(broker_->search_symbol("AAPL"), std::unexpected(gone));
    EXPECT_EQ(broker_->get_instrument_info("AAPL"), std::unexpected(gone));
    EXPECT_EQ(broker_->fetch_positions(), std::unexpected(gone));
    EXPECT_EQ(broker_->fetch_open_orders(), std::unexpected(gone));
    // Checks that come first still come first.
    EXPECT_EQ(broker_->cancel_order("", "x"),
              std::unexpected(BrokerError::config("Invalid order ID: x")));
    broker_->disconnect();
    // Each disconnect writes two lines, and the second pair says that the client was already gone.
    // Since the text is compared whole, the failed operations in between must write nothing to
    // stderr.
    EXPECT_EQ(capture.finish(),
              "[ibkr] disconnect: setting shutdown flag\n"
              "[ibkr] disconnect: client dropped, subscriptions will unblock\n"
              "[ibkr] disconnect: setting shutdown flag\n"
              "[ibkr] disconnect: client already gone\n");
    // Makes TearDown skip its own disconnect, which would be the third.
    broker_.reset();
}

}  // namespace
}  // namespace corvdesk::ibkr::test
