#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "cli/commands/commands.hpp"
#include "commands/command_fixture.hpp"
#include "commands/tz_guard.hpp"

namespace corvdesk::cli {
namespace {

using namespace std::chrono_literals;
using testing::CommandRun;
using ::testing::HasSubstr;
using testing::make_outcome;
using ::testing::Not;

constexpr auto kShortWindow = 200ms;

std::vector<Order> orders(int count, const char* symbol) {
    std::vector<Order> list(count);
    for (Order& o : list) o.instrument = symbol;
    return list;
}

BrokerEvent orders_event(const char* account, int count, const char* symbol = "AAPL") {
    return event::Orders{account, orders(count, symbol)};
}

TEST(ProbeHistory, DumpsOrdersArrivingAfterTheRequestAndTracesTheRest) {
    CommandRun run;
    AccountState state;
    Order known;
    known.instrument = "MSFT";
    known.status = "WORKING";
    known.order_chain_id = "ch-1";
    state.orders = {known, Order{}};
    run.broker->answer = {orders_event("A1", 3), BrokerEvent{event::Heartbeat{}},
                          BrokerEvent{event::Accounts{}}, BrokerEvent{event::ShortLocateUpdate{}},
                          orders_event("A1", 2, "IBM")};
    auto outcome = make_outcome(run.broker, std::move(state), {orders_event("A1", 7)});

    EXPECT_EQ(run_probe_history(outcome, run.io, kShortWindow), 0);

    const std::string out = run.out.str();
    EXPECT_TRUE(out.starts_with("=== ORDERS event: account=A1 count=3 ===\n{\n")) << out;
    EXPECT_THAT(out, HasSubstr("\n=== ORDERS event: account=A1 count=2 ===\n{\n  \"account\": "
                               "null,\n"));
    EXPECT_THAT(out, HasSubstr("\n  \"instrument\": \"IBM\",\n"));
    EXPECT_TRUE(out.ends_with("}\nTotal orders received: 5\n")) << out;

    const std::string err = run.err.str();
    EXPECT_TRUE(
        err.starts_with("Orders from WS handshake: 2\n"
                        "  [handshake] MSFT WORKING chain=ch-1\n"
                        "  [handshake] ? ? chain=?\n"
                        "[pre-POST ws] got 7 orders\n"
                        "POST /api/orders/historyToOrders from="))
        << err;
    EXPECT_TRUE(
        err.ends_with("POST sent, listening for WS response...\n"
                      "[ws] other event: Discriminant(0)\n"
                      "[ws] other event: Discriminant(8)\n"))
        << err;
}

TEST(ProbeHistory, RequestLineShowsTheRangeInNewYorkAndLocalTime) {
    testing::TzGuard tz("Asia/Kolkata");
    CommandRun run;
    auto outcome = make_outcome(run.broker);

    EXPECT_EQ(run_probe_history(outcome, run.io, kShortWindow), 0);

    std::smatch parts;
    const std::string err = run.err.str();
    const std::regex line(
        "POST /api/orders/historyToOrders from=(\\d+) to=(\\d+) "
        "\\(\\d{4}-\\d\\d-\\d\\d 00:00:00 E[SD]T -> "
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d(\\.\\d{3}|\\.\\d{6}|\\.\\d{9})? \\+05:30\\)\n");
    ASSERT_TRUE(std::regex_search(err, parts, line)) << err;
    ASSERT_EQ(run.broker->calls.size(), 2u);
    EXPECT_EQ(run.broker->calls[1],
              "request_order_history " + parts[1].str() + " " + parts[2].str());
    EXPECT_EQ(run.out.str(), "No ORDERS events received within 200ms after POST.\n");
}

TEST(ProbeHistory, AnEndedStreamIsTracedAndTheTotalsStillPrinted) {
    CommandRun run;
    run.broker->answer = {orders_event("", 1)};
    run.broker->end_stream_after_answer = true;
    auto outcome = make_outcome(run.broker);

    EXPECT_EQ(run_probe_history(outcome, run.io, 60s), 0);

    EXPECT_TRUE(run.err.str().ends_with("[ws] disconnected\n")) << run.err.str();
    EXPECT_TRUE(run.out.str().starts_with("=== ORDERS event: account= count=1 ===\n"));
    EXPECT_TRUE(run.out.str().ends_with("Total orders received: 1\n"));
}

TEST(ProbeHistory, FailuresStopWithStatusOne) {
    CommandRun no_stream;
    auto a = make_outcome(no_stream.broker, {}, {}, BrokerError::websocket("x"));
    EXPECT_EQ(run_probe_history(a, no_stream.io, kShortWindow), 1);
    EXPECT_TRUE(no_stream.err.str().ends_with("Failed to start WS stream: WebSocket error: x\n"));

    CommandRun refused;
    refused.broker->history_result = std::unexpected(BrokerError::http("down"));
    auto b = make_outcome(refused.broker);
    EXPECT_EQ(run_probe_history(b, refused.io, kShortWindow), 1);
    EXPECT_TRUE(refused.err.str().ends_with("POST failed: HTTP error: down\n"));
    EXPECT_THAT(refused.err.str(), Not(HasSubstr("POST sent")));
    EXPECT_EQ(refused.out.str(), "");
}

}  // namespace
}  // namespace corvdesk::cli
