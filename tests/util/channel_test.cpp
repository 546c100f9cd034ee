/*
 * Tests the channel's order of delivery, the dropping in its bounded form, and what each side sees
 * once the other is gone. A side is ended by moving it into a local that is destroyed at the end
 * of its block. The one-hour deadlines are not meant to pass: they make sure that a result comes
 * from a value or a disconnect and not from a timeout.
 */
#include "core/util/channel.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvdesk {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderThenReportsEmpty) {
    auto [tx, rx] = make_channel<int>();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tx.send(i));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rx.try_receive(), i);
    EXPECT_EQ(rx.try_receive().error(), RecvError::Empty);
}

TEST(Channel, BoundedChannelKeepsTheNewestAndCountsTheDropped) {
    auto [tx, rx] = make_bounded_channel<int>(3);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(tx.send(i));
    // Ten sends into room for three drop 0 to 6, which is 10 - 3 = 7, and leave 7, 8 and 9. Taking
    // the count resets it, hence the 0 that follows.
    EXPECT_EQ(rx.take_dropped(), 7u);
    EXPECT_EQ(rx.take_dropped(), 0u);
    for (int i = 7; i < 10; ++i) EXPECT_EQ(rx.try_receive(), i);
    EXPECT_EQ(rx.try_receive().error(), RecvError::Empty);

    auto [latest_tx, latest_rx] = make_bounded_channel<int>(0);  // holds one, like 1
    latest_tx.send(1);
    latest_tx.send(2);
    EXPECT_EQ(latest_rx.try_receive(), 2);
    EXPECT_EQ(latest_rx.take_dropped(), 1u);
}

TEST(Channel, DisconnectedOnlyAfterQueueDrained) {
    auto [tx, rx] = make_channel<int>();
    tx.send(7);
    { auto moved = std::move(tx); }
    EXPECT_EQ(rx.try_receive(), 7);
    EXPECT_EQ(rx.try_receive().error(), RecvError::Disconnected);
    // With the queue empty and no sender left, this has to return at once; waiting for the
    // deadline would give TimedOut instead.
    EXPECT_EQ(rx.receive_until(std::chrono::steady_clock::now() + 1h).error(),
              RecvError::Disconnected);
}

TEST(Channel, ReceiveUntilTimesOutWhileASenderLives) {
    auto [tx, rx] = make_channel<int>();
    // `tx` is still in scope here, so Disconnected cannot be the answer.
    EXPECT_EQ(rx.receive_until(std::chrono::steady_clock::now() + 20ms).error(),
              RecvError::TimedOut);
}

TEST(Channel, WaitingReceiverWakesWhenLastSenderGoes) {
    auto [tx, rx] = make_channel<int>();
    // The thread owns the only sender. The sleep gives the receiver time to start waiting, so that
    // the sender's end has to wake it.
    std::thread dropper([sender = std::move(tx)]() mutable {
        std::this_thread::sleep_for(20ms);
        auto gone = std::move(sender);
    });
    EXPECT_EQ(rx.receive_until(std::chrono::steady_clock::now() + 1h).error(),
              RecvError::Disconnected);
    dropper.join();
}

TEST(Channel, SendFailsOnceReceiverIsGone) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_TRUE(tx.receiver_alive());
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.receiver_alive());
    EXPECT_FALSE(tx.send(1));
}

TEST(Channel, ManyProducersLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kEach = 1000;
    auto [tx, rx] = make_channel<int>();
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([sender = tx, t]() mutable {
            for (int i = 0; i < kEach; ++i) sender.send(t * kEach + i);
        });
    }
    { auto last = std::move(tx); }
    // -1 lies below every value sent, so the first value of thread 0, which is 0, passes the check
    // too.
    std::vector<int> last_seen(kThreads, -1);
    int received = 0;
    // Ends with an error once the producers' copies are gone and the queue is drained. Were the
    // original `tx` still alive, the last call would wait out the hour.
    while (auto value = rx.receive_until(std::chrono::steady_clock::now() + 1h)) {
        // The value names its producer: thread 2 sends 2000 to 2999, so 2345 / 1000 gives 2.
        const int thread = *value / kEach;
        EXPECT_GT(*value, last_seen[thread]);  // each producer's order is kept
        last_seen[thread] = *value;
        ++received;
    }
    for (auto& p : producers) p.join();
    EXPECT_EQ(received, kThreads * kEach);
}

}  // namespace
}  // namespace corvdesk
