// IbkrBroker's borrow status (market data with generic tick 236) and order history (executions
// and completed orders) against the simulator's TWS side: what is asked, and what comes back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/ibkr/connect.hpp"
#include "core/ibkr/ibkr_broker.hpp"
#include "core/util/ny_time.hpp"
#include "ibkr/ibkr_sim.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk::ibkr::test {
namespace {

using corvdesk::test::SimProcess;
using corvdesk::test::StderrCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A contract for the simulator's symbol list. merge_patch lets `extra` add keys or replace the
// defaults; a null value in it would remove the key.
json symbol(const char* name, long long con_id, json extra = json::object()) {
    json contract = {{"con_id", con_id}, {"symbol", name}, {"primary_exchange", "NASDAQ"}};
    contract.merge_patch(extra);
    return contract;
}

// Each test first calls connect() with its scenario, which starts the simulator and fills the
// broker and outcome that the other helpers and the test bodies use.
class IbkrBorrowAndHistory : public ::testing::Test {
  protected:
    void connect(json overrides) {
        sim_.emplace(paper_account(std::move(overrides)));
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        auto outcome = connect_with_timings(config_for(*sim_), quick_timings());
        ASSERT_TRUE(outcome) << outcome.error().to_string();
        broker_ = outcome->broker;
        // The broker handle is copied out before the outcome is moved. The outcome is kept because
        // start_stream() is called on it later.
        outcome_.emplace(std::move(*outcome));
    }
    void TearDown() override {
        // The handle is still null if connect() stopped at one of its assertions.
        if (broker_) broker_->disconnect();
    }
    // A failed lookup is recorded as a test failure and returns nullopt, so the remaining symbols
    // are still checked.
    std::optional<TextFields> borrow_fields(const char* name) {
        auto instrument = broker_->get_instrument_info(name);
        EXPECT_TRUE(instrument) << instrument.error().to_string();
        return instrument ? instrument->additional_fields : std::nullopt;
    }
    // The history's events, up to its end.
    std::vector<BrokerEvent> history_events(EventReceiver& events) {
        std::vector<BrokerEvent> out;
        // The deadline is set anew for each event, so the limit bounds the gap between events and
        // not the whole wait. If it passes, the list comes back without the end event and the
        // callers' comparisons fail.
        while (auto next = events.receive_until(std::chrono::steady_clock::now() + kEventLimit)) {
            // Other events on the stream are skipped, so their number and timing do not affect the
            // expected lists.
            if (std::holds_alternative<event::Orders>(*next) ||
                std::holds_alternative<event::OrderHistoryEnd>(*next)) {
                out.push_back(*next);
            }
            if (std::holds_alternative<event::OrderHistoryEnd>(*next)) break;
        }
        return out;
    }

    // Members are destroyed in reverse order, so the simulator is still there when the outcome and
    // broker handles are released.
    std::optional<SimProcess> sim_;
    std::optional<ConnectOutcome> outcome_;
    std::shared_ptr<Broker> broker_;
};

TEST_F(IbkrBorrowAndHistory, BorrowStatusFromTheShortableTicks) {
    // One symbol for each outcome. 3.0 and 2.5000001 must read as ETB, 2.0 as HTB and 1.0 as
    // NOT_SHORTABLE, so LIVE pins the ETB side of a limit lying between 2.0 and 2.5000001. The
    // share count is reported only for the symbols that send one, including a count of 0.
    connect({{"symbols",
              {symbol("ETB", 1, {{"shortable", 3.0}, {"shortable_shares", 104796567}}),
               symbol("HTB", 2, {{"shortable", 2.0}}),
               symbol("NONE", 3, {{"shortable", 1.0}, {"shortable_shares", 0}}),
               symbol("LIVE", 4, {{"shortable", 2.5000001}, {"subscribed", true}}),
               symbol("LATE", 5, {{"shortable", 3.0}, {"shortable_after_ms", 5000}}),
               symbol("DENY", 6, {{"market_data_error", {{"code", 10168}}}})}}});

    // The order of these lookups matters: the message sequence checked below follows it.
    EXPECT_EQ(borrow_fields("ETB"),
              (TextFields{{"BORROW_STATUS", "ETB"}, {"SHORTABLE_SHARES", "104796567"}}));
    EXPECT_EQ(borrow_fields("HTB"), (TextFields{{"BORROW_STATUS", "HTB"}}));
    EXPECT_EQ(borrow_fields("NONE"),
              (TextFields{{"BORROW_STATUS", "NOT_SHORTABLE"}, {"SHORTABLE_SHARES", "0"}}));
    EXPECT_EQ(borrow_fields("LIVE"), (TextFields{{"BORROW_STATUS", "ETB"}}));
    // The tick is due after 5000 ms, far beyond the 300 ms wait, so the lookup still succeeds but
    // gives a reason in place of a status.
    EXPECT_EQ(borrow_fields("LATE"),
              (TextFields{{"BORROW_UNKNOWN", "TWS sent no shortable tick within 300 ms"}}));
    EXPECT_EQ(borrow_fields("DENY"),
              (TextFields{{"BORROW_UNKNOWN",
                           "TWS refused the market data (error 10168): Requested market data is "
                           "not subscribed. Delayed market data is not enabled."}}));
    ASSERT_TRUE(broker_->fetch_open_orders());  // everything sent before it is recorded

    // Delayed data is asked for before each request; every request that stands is cancelled.
    std::vector<std::string> sequence;
    for (const json& message : sim_->tws_messages()) {
        const std::string name = message.value("name", "");
        const json& fields = message["fields"];
        if (name == "REQ_MARKET_DATA_TYPE")
            sequence.push_back("type " + fields.value("market_data_type", ""));
        if (name == "REQ_MKT_DATA") {
            EXPECT_EQ(fields.value("generic_ticks", ""), "236");
            EXPECT_EQ(fields.value("snapshot", ""), "0");
            EXPECT_EQ(fields.value("exchange", ""), "SMART");
            EXPECT_TRUE(message["problems"].empty()) << message.dump();
            sequence.push_back("request " + fields.value("con_id", ""));
        }
        if (name == "CANCEL_MKT_DATA") sequence.push_back("cancel");
    }
    // LATE's request is cancelled although no tick came, because it was still open. DENY's was
    // ended by the refusal, so the sequence stops at "request 6" with no cancel after it.
    EXPECT_THAT(sequence,
                ElementsAre("type 3", "request 1", "cancel", "type 3", "request 2", "cancel",
                            "type 3", "request 3", "cancel", "type 3", "request 4", "cancel",
                            "type 3", "request 5", "cancel", "type 3", "request 6"));
    const auto requests = sim_->tws_messages("REQ_MKT_DATA");
    const auto cancels = sim_->tws_messages("CANCEL_MKT_DATA");
    // Six requests, five cancels. The cancels in the sequence above carry no id, so the first one
    // is matched to its request here.
    ASSERT_EQ(cancels.size(), 5u);
    EXPECT_EQ(cancels[0]["fields"].value("req_id", ""), requests[0]["fields"].value("req_id", ""));
}

// Two AAPL fills share perm_id 77 with a completed order, so they must be merged into one. The SPY
// fill belongs to another account, and the cancelled TSLA order has no fill at all. The AAPL
// order's quantity is 0 while its filled quantity is 100.
json history_scenario() {
    return {{"executions",
             {{{"order_id", 5},
               {"symbol", "AAPL"},
               {"exec_id", "e1.01"},
               {"time_ago_s", 120},
               {"account", "DU123"},
               {"side", "BOT"},
               {"shares", 60},
               {"price", 100.0},
               {"perm_id", 77},
               {"commission", 1.0}},
              {{"order_id", 5},
               {"symbol", "AAPL"},
               {"exec_id", "e2.01"},
               {"time_ago_s", 110},
               {"account", "DU123"},
               {"side", "BOT"},
               {"shares", 40},
               {"price", 105.0},
               {"perm_id", 77},
               {"commission", false}},
              {{"order_id", 9},
               {"symbol", "SPY"},
               {"exec_id", "e3.01"},
               {"time_ago_s", 100},
               {"account", "DU999"},
               {"side", "SLD"},
               {"shares", 1},
               {"price", 400.0},
               {"perm_id", 99}}}},
            {"completed_orders",
             {{{"symbol", "AAPL"},
               {"action", "BUY"},
               {"quantity", 0},
               {"order_type", "LMT"},
               {"limit_price", 101.0},
               {"account", "DU123"},
               {"perm_id", 77},
               {"status", "Filled"},
               {"filled_quantity", 100},
               {"completed_ago_s", 110}},
              {{"symbol", "TSLA"},
               {"action", "SELL"},
               {"quantity", 20},
               {"order_type", "MKT"},
               {"account", "DU123"},
               {"perm_id", 78},
               {"status", "Cancelled"},
               {"completed_ago_s", 60}}}}};
}

TEST_F(IbkrBorrowAndHistory, OrderHistoryArrivesOnTheStreamWithItsEnd) {
    connect(history_scenario());
    auto events = outcome_->start_stream();
    ASSERT_TRUE(events);
    const std::int64_t now = epoch_ms(std::chrono::system_clock::now());

    // The range runs from an hour ago to a minute ahead, so the scenario's trades, at most 120 s
    // old, lie well inside it.
    ASSERT_TRUE(broker_->request_order_history(now - 3'600'000, now + 60'000));

    const auto received = history_events(*events);
    // One batch with the orders, then the end marker. The batch holds two orders, so the fill of
    // DU999 has been left out.
    ASSERT_EQ(received.size(), 2u);
    const auto& orders = std::get<event::Orders>(received[0]);
    EXPECT_EQ(orders.account_id, "DU123");
    ASSERT_EQ(orders.orders.size(), 2u);
    EXPECT_EQ(orders.orders[0].instrument, "AAPL");
    EXPECT_EQ(orders.orders[0].status, "FILLED");
    // The completed order reports a quantity of 0, so the 100 has to come from what was filled.
    EXPECT_EQ(orders.orders[0].quantity, 100.0);
    EXPECT_EQ(orders.orders[0].filled_quantity, 100.0);
    // The average is weighted by shares: (60 * 100 + 40 * 105) / 100 = 102. An unweighted mean
    // would give 102.5.
    EXPECT_EQ(orders.orders[0].average_price, 102.0);
    EXPECT_EQ(orders.orders[0].limit_price, 101.0);
    EXPECT_EQ(orders.orders[1].instrument, "TSLA");
    EXPECT_EQ(orders.orders[1].status, "CANCELLED");
    // A market order has no limit price, so the field must be absent and not 0.
    EXPECT_EQ(orders.orders[1].limit_price, std::nullopt);
    EXPECT_EQ(received[1], BrokerEvent(event::OrderHistoryEnd{"DU123"}));

    const auto asked = sim_->tws_messages("REQ_EXECUTIONS");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["fields"].value("account", ""), "DU123");
    EXPECT_EQ(asked[0]["fields"].value("client_id", ""), "0");
    EXPECT_TRUE(asked[0]["problems"].empty()) << asked[0].dump();
    const auto completed = sim_->tws_messages("REQ_COMPLETED_ORDERS");
    ASSERT_EQ(completed.size(), 1u);
    // With api_only off, TWS also reports completed orders that were not placed through the API.
    EXPECT_EQ(completed[0]["fields"].value("api_only", ""), "0");
}

TEST_F(IbkrBorrowAndHistory, ARangeBeforeTodayGetsTheNoteAndAnEmptyHistoryOnlyItsEnd) {
    connect(json::object());
    auto events = outcome_->start_stream();
    ASSERT_TRUE(events);
    const std::int64_t now = epoch_ms(std::chrono::system_clock::now());
    // Created only after connecting, so the captured text does not include what was written during
    // the connection.
    StderrCapture capture;

    // Starting three days back puts the beginning of the range before today whatever the time of
    // day.
    ASSERT_TRUE(broker_->request_order_history(now - 3 * 86'400'000LL, now));

    EXPECT_THAT(capture.finish(),
                HasSubstr("TWS keeps executions for the current day only; earlier orders are "
                          "not shown\n"));
    // history_events() would keep an Orders event, even one with no orders in it, so this also
    // shows that an empty history sends none.
    EXPECT_THAT(history_events(*events), ElementsAre(BrokerEvent(event::OrderHistoryEnd{"DU123"})));
}

TEST_F(IbkrBorrowAndHistory, ARefusedHistoryRequestFails) {
    // The simulator answers the executions request with an error, so the history fails at that
    // step.
    connect({{"requests",
              {{{"message", "REQ_EXECUTIONS"},
                {"error", {{"code", 321}, {"text", "Error validating request."}}}}}}});
    auto events = outcome_->start_stream();
    ASSERT_TRUE(events);

    // The refusal comes back as the call's own result, not as a stream event. Its message carries
    // TWS's text behind a prefix, without the code 321.
    EXPECT_EQ(
        broker_->request_order_history(0, 1),
        std::unexpected(BrokerError::config("Order history failed: Error validating request.")));
}

}  // namespace
}  // namespace corvdesk::ibkr::test
