// The three stream threads against the simulator's TWS side, with the position period and the
// order stream's idle pause shortened: what each sends, and how each ends.
#include "core/ibkr/stream_threads.hpp"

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
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kExitLines[] = {"[ibkr] position polling thread exited\n",
                                      "[ibkr] order stream thread exited\n",
                                      "[ibkr] P&L stream thread exited\n"};

std::chrono::steady_clock::time_point limit() {
    return std::chrono::steady_clock::now() + kEventLimit;
}

// Keeps the position thread quiet where a test is about the other two.
IbkrTimings without_position_polls() {
    IbkrTimings timings = quick_timings();
    timings.stream.position_ticks_per_poll = 1'000'000;
    return timings;
}

// The next event of kind E, skipping the others; none when the stream ends or the limit passes.
template <class E>
std::optional<E> next_of(EventReceiver& receiver) {
    while (auto event = receiver.receive_until(limit())) {
        if (auto* wanted = std::get_if<E>(&*event)) return std::move(*wanted);
    }
    return std::nullopt;
}

TEST(IbkrStream, PositionThreadSendsTheWholeListEveryPeriodAlsoWhenEmpty) {
    SimProcess sim(paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto outcome = connect_with_timings(config_for(sim), quick_timings());
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    auto receiver = outcome->start_stream();
    ASSERT_TRUE(receiver);

    auto first = next_of<event::Positions>(*receiver);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->account_id, "DU123");
    EXPECT_EQ(first->positions.size(), 2u);

    // The account switch shows from the next poll on; an unmanaged account has no positions.
    ASSERT_TRUE(outcome->broker->switch_account("DU-NONE"));
    std::optional<event::Positions> later;
    do {
        later = next_of<event::Positions>(*receiver);
    } while (later && later->account_id == "DU123");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->account_id, "DU-NONE");
    EXPECT_THAT(later->positions, IsEmpty());

    // A second start is refused rather than starting more threads.
    EXPECT_FALSE(outcome->start_stream());
    outcome->broker->disconnect();
}

TEST(IbkrStream, OrderThreadSendsOneOrderPerChangeAfterTheConnect) {
    // Orders 7 and 8 came with the connect; the stream starts with what changes after it.
    SimProcess sim(paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();
    const IbkrTimings timings = without_position_polls();
    auto outcome = connect_with_timings(config_for(sim), timings);
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    ASSERT_EQ(outcome->state.orders.size(), 2u);
    auto receiver = outcome->start_stream();
    ASSERT_TRUE(receiver);

    ASSERT_EQ(outcome->broker->place_order(stock_ticket("BUY", "LIMIT", 300.5, "DAY")),
              "Order 1001 submitted");

    // TWS answers a placed order with its open-order message, then its status.
    auto opened = next_of<event::Orders>(*receiver);
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->orders.size(), 1u);
    EXPECT_EQ(opened->account_id, "DU123");
    EXPECT_EQ(opened->orders.front().order_id, "1001");
    EXPECT_EQ(opened->orders.front().status, "WORKING");
    EXPECT_EQ(opened->orders.front().remaining_quantity, std::nullopt);

    auto status = next_of<event::Orders>(*receiver);
    ASSERT_TRUE(status);
    ASSERT_EQ(status->orders.size(), 1u);
    EXPECT_EQ(status->orders.front().order_id, "1001");
    EXPECT_EQ(status->orders.front().remaining_quantity, 25);
    EXPECT_EQ(status->orders.front().limit_price, 300.5);

    // A cancel's status shows as one more change of that order.
    ASSERT_EQ(outcome->broker->cancel_order("", "1001"), "Order 1001 cancelled");
    auto cancelled = next_of<event::Orders>(*receiver);
    ASSERT_TRUE(cancelled);
    ASSERT_EQ(cancelled->orders.size(), 1u);
    EXPECT_EQ(cancelled->orders.front().status, "CANCELLED");
    outcome->broker->disconnect();
}

TEST(IbkrStream, PnlThreadSendsMetricsWithTheUpdateOnTop) {
    SimProcess sim(paper_account({{"pnl",
                                   {{{"account", "DU123"},
                                     {"daily", 12.5},
                                     {"unrealized", 250.75},
                                     {"realized", nullptr},
                                     {"updates",
                                      {{{"after_ms", 200},
                                        {"daily", 20.0},
                                        {"unrealized", nullptr},
                                        {"realized", 3.5}}}}}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    const IbkrTimings timings = without_position_polls();
    auto outcome = connect_with_timings(config_for(sim), timings);
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    auto receiver = outcome->start_stream();
    ASSERT_TRUE(receiver);

    auto first = next_of<event::AccountMetrics>(*receiver);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->account_id, "DU123");
    EXPECT_EQ(first->metrics.equity, 100523.17);  // from the summary fetched for the update
    EXPECT_EQ(first->metrics.open_pl, 250.75);
    EXPECT_EQ(first->metrics.day_closed_pl, 0.0);
    EXPECT_EQ(first->metrics.day_net_pl, 12.5);

    auto second = next_of<event::AccountMetrics>(*receiver);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->metrics.open_pl, std::nullopt);
    EXPECT_EQ(second->metrics.day_closed_pl, 3.5);
    EXPECT_EQ(second->metrics.day_net_pl, 20.0);
    outcome->broker->disconnect();
}

TEST(IbkrStream, PositionThreadSendsNothingForAFailedFetchAndEndsWhenTheConnectionIsLost) {
    // The connect's fetch is answered; no later one is.
    SimProcess sim(paper_account(
        {{"requests", {{{"message", "REQ_POSITIONS"}, {"skip", 1}, {"action", "ignore"}}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    IbkrTimings timings = quick_timings();
    timings.client.request_timeout = 300ms;
    auto outcome = connect_with_timings(config_for(sim), timings);
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    ASSERT_EQ(outcome->state.positions.size(), 2u);
    StderrCapture capture;
    auto receiver = outcome->start_stream();
    ASSERT_TRUE(receiver);
    ASSERT_TRUE(
        capture.wait_for("[ibkr] failed to fetch positions: TWS did not answer the positions "
                         "request within 300 ms\n",
                         kEventLimit));
    sim.kill();

    // Every thread ends by itself; no empty position list was ever sent.
    std::size_t position_events = 0;
    while (auto event = receiver->receive_until(limit())) {
        if (std::holds_alternative<event::Positions>(*event)) ++position_events;
    }
    EXPECT_EQ(receiver->try_receive().error(), RecvError::Disconnected);
    EXPECT_EQ(position_events, 0u);
    EXPECT_THAT(capture.finish(),
                HasSubstr("[ibkr] positions, orders and P&L no longer update: connection to TWS "
                          "lost: "));
    outcome->broker->disconnect();
}

TEST(IbkrStream, PnlFollowsTheAccountSwitch) {
    SimProcess sim(paper_account(
        {{"pnl",
          {{{"account", "DU123"}, {"daily", 1.0}, {"unrealized", 2.0}, {"realized", 3.0}},
           {{"account", "DU999"}, {"daily", 9.0}, {"unrealized", 8.0}, {"realized", 7.0}}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto outcome = connect_with_timings(config_for(sim), without_position_polls());
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    auto receiver = outcome->start_stream();
    ASSERT_TRUE(receiver);
    auto first = next_of<event::AccountMetrics>(*receiver);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->account_id, "DU123");
    EXPECT_EQ(first->metrics.day_net_pl, 1.0);

    ASSERT_TRUE(outcome->broker->switch_account("DU999"));
    auto moved = next_of<event::AccountMetrics>(*receiver);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->account_id, "DU999");
    EXPECT_EQ(moved->metrics.day_net_pl, 9.0);
    EXPECT_EQ(moved->metrics.equity, 1.0);  // DU999's own summary

    // The old subscription was cancelled, the new one asked for.
    const auto requests = sim.tws_messages("REQ_PNL");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["fields"].value("account", ""), "DU999");
    const auto cancels = sim.tws_messages("CANCEL_PNL");
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0]["raw"][1], requests[0]["raw"][1]);
    outcome->broker->disconnect();
}

TEST(IbkrStream, AFloodOfPnlUpdatesIsCoalesced) {
    json updates = json::array();
    for (int i = 1; i <= 2'000; ++i) updates.push_back({{"after_ms", 100}, {"daily", i}});
    SimProcess sim(paper_account({{"pnl",
                                   {{{"account", "DU123"},
                                     {"daily", 0.0},
                                     {"unrealized", 1.0},
                                     {"realized", 1.0},
                                     {"updates", updates}}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    IbkrTimings timings = without_position_polls();
    timings.stream.pnl_refresh_interval = 1'000ms;
    auto outcome = connect_with_timings(config_for(sim), timings);
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    auto receiver = outcome->start_stream();
    ASSERT_TRUE(receiver);

    int events = 0;
    std::optional<event::AccountMetrics> metrics;
    do {
        metrics = next_of<event::AccountMetrics>(*receiver);
        ++events;
    } while (metrics && metrics->metrics.day_net_pl != 2'000.0);
    ASSERT_TRUE(metrics);
    // The first update, then the latest of the flood; not one summary fetch per update.
    EXPECT_LE(events, 4);
    EXPECT_LE(sim.tws_messages("REQ_ACCOUNT_SUMMARY").size(), 5u);
    outcome->broker->disconnect();
}

TEST(IbkrStream, DisconnectEndsEveryThread) {
    SimProcess sim(paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto outcome = connect_with_timings(config_for(sim), quick_timings());
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    StderrCapture capture;
    auto receiver = outcome->start_stream();
    ASSERT_TRUE(receiver);
    ASSERT_TRUE(next_of<event::Positions>(*receiver));

    outcome->broker->disconnect();
    // Every thread has ended once the receiver reports the stream gone.
    while (receiver->receive_until(limit())) {
    }
    EXPECT_EQ(receiver->try_receive().error(), RecvError::Disconnected);
    outcome->broker->disconnect();
    const std::string err = capture.finish();
    for (const char* line : kExitLines) EXPECT_THAT(err, HasSubstr(line));
    EXPECT_THAT(err, HasSubstr("[ibkr] disconnect: client already gone\n"));
}

TEST(IbkrStream, DroppingTheReceiverAndTheBrokerEndsEveryThread) {
    // No order changes and no P&L updates arrive, so no thread has anything to send: the position
    // and order threads notice the dropped receiver between waits, and the P&L thread's
    // subscription ends when the last broker reference (and with it the client) goes.
    SimProcess sim(paper_account({{"pnl", json::array()}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    const IbkrTimings timings = without_position_polls();
    auto connected = connect_with_timings(config_for(sim), timings);
    ASSERT_TRUE(connected) << connected.error().to_string();
    std::optional<ConnectOutcome> outcome(std::move(*connected));
    StderrCapture capture;
    {
        auto receiver = outcome->start_stream();
        ASSERT_TRUE(receiver);
    }
    outcome.reset();
    for (const char* line : kExitLines) EXPECT_TRUE(capture.wait_for(line, kEventLimit)) << line;
}

}  // namespace
}  // namespace corvdesk::ibkr::test
