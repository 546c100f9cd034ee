// The connect sequence and the stream-listening commands in-process, with short waits, against
// the simulator: what the outside cannot see (the route and account the broker keeps, the
// session snapshot) and the time-outs of the commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands/commands.hpp"
#include "core/dxtrade/dxtrade_broker.hpp"
#include "core/dxtrade/session_snapshot.hpp"
#include "integration/in_process_connect.hpp"

namespace corvdesk::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The cast to a reference throws std::bad_cast if the connect built another kind of broker, so the
// test fails instead of reading a wrong object. The result points into the outcome, which must
// outlive it.
const dxtrade::DxTradeBroker& dxtrade_broker(const ConnectOutcome& outcome) {
    return dynamic_cast<const dxtrade::DxTradeBroker&>(*outcome.broker);
}

TEST(ConnectInProcess, ASwitchedAccountKeepsItsRouteAndBecomesTheBrokersAccount) {
    // The stream first names A1 without any route, and only the frame listed for A2 carries one.
    // "ARCA" can therefore reach the broker only through what arrived for A2 after the switch.
    SimProcess sim(scenario({frame({paper_accounts("A1")})},
                            {{"per_account",
                              {{"A2",
                                {{"frames",
                                  {frame({paper_accounts("A2"),
                                          routes_envelope({{"A2", {{"STOCK", "ARCA"}}}})})}}}}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    Connected c = connect_quietly(config_for(sim, "A2"));

    ASSERT_TRUE(c.outcome.has_value()) << c.outcome.error().to_string() << c.err;
    const auto& broker = dxtrade_broker(*c.outcome);
    EXPECT_EQ(broker.stock_route(), "ARCA");
    EXPECT_EQ(broker.current_account(), "A2");
    EXPECT_EQ(broker.session().csrf_token, kCsrfToken);
    EXPECT_EQ(broker.session().base_url, sim.base_url());
    // The account is kept twice, in the broker and in the state handed to the commands. Both must
    // name A2, or a command would report one account while the broker works on another.
    ASSERT_TRUE(c.outcome->state.current_account.has_value());
    EXPECT_EQ(c.outcome->state.current_account->id, "A2");

    // The snapshot comes from a free function rather than from the outcome, so it is compared with
    // this broker's own session to show that it belongs to this connect.
    auto snapshot = dxtrade::last_session_snapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->csrf_token, kCsrfToken);
    EXPECT_EQ(snapshot->tracking_id, broker.session().tracking_id);
    EXPECT_EQ(snapshot->cookies.at("DXTFID"), kLoginCookieValue);
    // The log may name the cookies but not show their values: the key list has to be there, while
    // the login cookie's value and the password must not occur anywhere in the output.
    EXPECT_THAT(c.err, HasSubstr("[connect] Final cookie keys: ["));
    EXPECT_EQ(c.err.find(kLoginCookieValue), std::string::npos);
    EXPECT_EQ(c.err.find(kPassword), std::string::npos);
}

TEST(ConnectInProcess, WithoutTargetTheStreamsAccountAndRouteAreUsed) {
    SimProcess sim(
        scenario({frame({paper_accounts("A1"), routes_envelope({{"A1", {{"STOCK", "NSDQ"}}}})})}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    Connected c = connect_quietly(config_for(sim, std::nullopt));

    ASSERT_TRUE(c.outcome.has_value()) << c.outcome.error().to_string() << c.err;
    EXPECT_EQ(dxtrade_broker(*c.outcome).stock_route(), "NSDQ");
    EXPECT_EQ(dxtrade_broker(*c.outcome).current_account(), "A1");
    // With no target there is nothing to switch to, so A1 and its route must come from the first
    // frame alone, without a request to the switch endpoint.
    EXPECT_TRUE(sim.requests_to("/api/accounts/switch").empty());
}

TEST(ConnectInProcess, NoCurrentAccountLeavesAccountAndRouteEmptyWhenLiveIsAllowed) {
    // A1 is listed, but no account is marked as current. The connect must not pick the listed one
    // by itself, so both the account and the route stay empty.
    SimProcess sim(scenario({frame({accounts_envelope(std::nullopt, {account("A1", false)})})}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    Connected c = connect_quietly(config_for(sim, std::nullopt, true));

    ASSERT_TRUE(c.outcome.has_value()) << c.outcome.error().to_string() << c.err;
    EXPECT_EQ(dxtrade_broker(*c.outcome).stock_route(), std::nullopt);
    EXPECT_EQ(dxtrade_broker(*c.outcome).current_account(), std::nullopt);
}

TEST(ConnectInProcess, AnExistingRouteSettingWithoutRoutesLeavesTheRouteEmpty) {
    // The setting names a default route for A1, but no routes envelope comes with it. Its value
    // "X" must not turn up as the stock route.
    SimProcess sim(scenario({frame(
        {paper_accounts("A1"), user_settings_envelope({{"DEFAULT_ORDER_ROUTE_A1 STOCK", "X"}})})}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    Connected c = connect_quietly(config_for(sim, "A1"));

    ASSERT_TRUE(c.outcome.has_value()) << c.outcome.error().to_string() << c.err;
    EXPECT_EQ(dxtrade_broker(*c.outcome).stock_route(), std::nullopt);
}

TEST(ConnectInProcess, ARefusedSwitchIsOnlyAWarning) {
    json s = scenario({frame({paper_accounts("A1")})});
    // Only a POST to the switch path is refused. The status and the body text both reappear in the
    // expected warning, so changing either here means changing it there.
    s["http"] = {{"routes",
                  {{{"method", "POST"},
                    {"path", "/api/accounts/switch"},
                    {"status", 403},
                    {"body_text", "not yours"}}}}};
    SimProcess sim(s);
    ASSERT_TRUE(sim.ok()) << sim.error();

    // The target is already the stream's current account, yet the switch is still requested: the
    // expected 403 warning for A1 could not appear otherwise.
    Connected c = connect_quietly(config_for(sim, "A1"));

    ASSERT_TRUE(c.outcome.has_value()) << c.outcome.error().to_string() << c.err;
    EXPECT_THAT(c.err, HasSubstr("[auth] switch_account got 403 for account A1: not yours\n"));
}

TEST(ConnectInProcess, AnUnreachableBackEndFailsTheConnect) {
    // No simulator runs here, so the configuration is filled in by hand, with the address pointing
    // at a closed port and the login given as overrides.
    Config config;
    config.broker.base_url = "http://127.0.0.1:" + std::to_string(closed_port());
    config.broker.override_username = kUser;
    config.broker.override_password = kPassword;

    Connected c = connect_quietly(config);

    ASSERT_FALSE(c.outcome.has_value());
    EXPECT_EQ(c.outcome.error().kind, BrokerError::Kind::HttpError);
}

TEST(ConnectInProcess, TheStreamStartsOnlyOnce) {
    SimProcess sim(scenario({frame({paper_accounts("A1")})}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    Connected c = connect_quietly(config_for(sim, std::nullopt));
    ASSERT_TRUE(c.outcome.has_value()) << c.outcome.error().to_string() << c.err;

    StderrCapture capture;
    auto first = c.outcome->start_stream();
    // A second start must come back as an error value, not as another running stream. The ASSERT
    // below guards the call to error(), which is only valid when there is no value.
    auto second = c.outcome->start_stream();
    capture.finish();

    EXPECT_TRUE(first.has_value());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().kind, BrokerError::Kind::WebSocketError);
}

// The commands over the real stream thread, with windows shortened.

// A window that must hold a pushed reply. It is waited out whole, yet generous: on a loaded
// machine under ThreadSanitizer the reply took over 3 s to come through.
constexpr auto kReplyWindow = 10s;

// The status is what the command returned, or -1 if the connect failed; in that case err holds the
// connect's output instead of the command's.
struct CommandOutput {
    int status;
    std::string out;
    std::string err;
};

// Connects without a target, runs one command on the outcome and returns what it wrote to its two
// streams. The simulator is declared before the connection and so is destroyed after it. EXPECT is
// used because ASSERT cannot return from a function that has a result.
template <class Run>
CommandOutput run_command(const json& scenario_json, Run run) {
    SimProcess sim(scenario_json);
    EXPECT_TRUE(sim.ok()) << sim.error();
    Connected c = connect_quietly(config_for(sim, std::nullopt));
    EXPECT_TRUE(c.outcome.has_value()) << c.err;
    if (!c.outcome) return {-1, "", c.err};
    std::ostringstream out;
    std::ostringstream err;
    cli::CommandIo io{out, err};
    // What goes straight to the process's standard error is captured apart and left out of the
    // result, so err holds just what the command wrote through io.
    StderrCapture capture;
    const int status = run(*c.outcome, io);
    capture.finish();
    return {status, out.str(), err.str()};
}

TEST(CommandsOverTheStream, OrderHistoryWithNothingArrivingReportsNoOrders) {
    auto result = run_command(scenario({frame({paper_accounts("A1")})}),
                              [](ConnectOutcome& outcome, cli::CommandIo& io) {
                                  // Nothing will arrive, so the window is waited out whole and can
                                  // be short. An empty history is not a failure, hence the status
                                  // 0 below.
                                  return cli::run_order_history(outcome, {}, io, 700ms);
                              });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.ends_with("No orders found for the specified date range.\n"))
        << result.err;
}

TEST(CommandsOverTheStream, OrderHistoryPrintsTheTableOfPushedOrders) {
    // The values show the formatting: 187.456 is printed as 187.46, the time loses its
    // milliseconds and offset, and the absent limit price becomes "--".
    json order = {{"instrument", "AAPL"}, {"side", "SELL"},
                  {"type", "MARKET"},     {"quantity", 10},
                  {"status", "FILLED"},   {"averagePrice", 187.456},
                  {"filledQuantity", 10}, {"transactionTime", "2024-01-15T14:30:00.123-05:00"}};
    auto result = run_command(
        scenario({frame({paper_accounts("A1")})},
                 {{"history_reply",
                   {{"after_ms", 100}, {"envelopes", {envelope("ORDERS", {order}, "A1")}}}}}),
        [](ConnectOutcome& outcome, cli::CommandIo& io) {
            return cli::run_order_history(outcome, {}, io, kReplyWindow);
        });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "Time                 Symbol     Side     Type      Qty      Limit       Fill   "
              "Filled     Status\n" +
                  std::string(96, '-') +
                  "\n2024-01-15T14:30:00  AAPL       SELL   MARKET     10.0         --     "
                  "187.46     10.0     FILLED\n");
}

TEST(CommandsOverTheStream, LocateRequestWithoutAnswerTimesOut) {
    // The null reply leaves the request unanswered, so just the command's own window can end the
    // wait.
    auto result =
        run_command(scenario({frame({paper_accounts("A1")})}, {{"locate_reply", nullptr}}),
                    [](ConnectOutcome& outcome, cli::CommandIo& io) {
                        return cli::run_locate_request(outcome, {"abc", 100, "LOCA"}, io, 700ms);
                    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(
        result.err.ends_with("Waiting for quote (up to 700ms)...\n"
                             "Timed out waiting for locate quote.\n"))
        << result.err;
}

TEST(CommandsOverTheStream, LocateRequestNoticesTheStreamEnding) {
    auto result =
        // The close answers the request, so it cannot reach the stream before connect is done.
        run_command(scenario({frame({paper_accounts("A1")})},
                             {{"locate_reply", {{"close", {{"code", 1000}, {"reason", "bye"}}}}}}),
                    [](ConnectOutcome& outcome, cli::CommandIo& io) {
                        // The window is far longer than the close needs. If the command missed the
                        // close, it would end with the time-out message instead of "WS
                        // disconnected.".
                        return cli::run_locate_request(outcome, {"abc", 100, "LOCA"}, io, 20s);
                    });
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.err.ends_with("Waiting for quote (up to 20s)...\nWS disconnected.\n"))
        << result.err;
}

TEST(CommandsOverTheStream, ProbeHistoryWithNothingArrivingSaysSo) {
    auto result = run_command(scenario({frame({paper_accounts("A1")})}),
                              [](ConnectOutcome& outcome, cli::CommandIo& io) {
                                  return cli::run_probe_history(outcome, io, 700ms);
                              });
    EXPECT_EQ(result.status, 0);
    // Here the notice is the command's result and goes to standard output, unlike the order
    // history's, which goes to standard error.
    EXPECT_EQ(result.out, "No ORDERS events received within 700ms after POST.\n");
}

}  // namespace
}  // namespace corvdesk::test
