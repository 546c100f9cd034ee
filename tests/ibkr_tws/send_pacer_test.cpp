#include "core/ibkr/tws/send_pacer.hpp"

#include <gtest/gtest.h>

namespace corvdesk::ibkr::tws {
namespace {

using namespace std::chrono_literals;

TEST(TwsSendPacer, NoWindowHoldsMoreThanTheLimit) {
    SendPacer pacer(3, 1s);
    const SendPacer::Clock::time_point t0{};
    // The first three go at once; each later one waits for the slot the oldest frees.
    EXPECT_EQ(pacer.take_slot(t0), t0);
    EXPECT_EQ(pacer.take_slot(t0), t0);
    EXPECT_EQ(pacer.take_slot(t0 + 100ms), t0 + 100ms);
    EXPECT_EQ(pacer.take_slot(t0 + 200ms), t0 + 1s);
    EXPECT_EQ(pacer.take_slot(t0 + 200ms), t0 + 1s);
    EXPECT_EQ(pacer.take_slot(t0 + 200ms), t0 + 1100ms);
    // After a quiet spell, sends go at once again.
    EXPECT_EQ(pacer.take_slot(t0 + 5s), t0 + 5s);
}

TEST(TwsSendPacer, OneASecondSpacesEveryRequestButTheFirst) {
    SendPacer pacer(1, 1s);
    const SendPacer::Clock::time_point t0{};
    EXPECT_EQ(pacer.take_slot(t0), t0);
    EXPECT_EQ(pacer.take_slot(t0), t0 + 1s);
    EXPECT_EQ(pacer.take_slot(t0 + 1500ms), t0 + 2s);
    EXPECT_EQ(pacer.take_slot(t0 + 4s), t0 + 4s);
}

}  // namespace
}  // namespace corvdesk::ibkr::tws
