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
