// The IBKR connect against the simulator's TWS side: address and client id, managed accounts and
// the current one, the guard, what the state holds, fetches that fail, and failed connects.
#include "core/ibkr/connect.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/ibkr/account_mapping.hpp"
#include "ibkr/ibkr_sim.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk::ibkr::test {
namespace {

using corvdesk::test::SimProcess;
using corvdesk::test::StderrCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Gives the client id of the connect at `index`, counted from 0 in the order the simulator
// recorded them. With too few connects it returns "none", so the comparison fails with a readable
// value instead of reading past the end.
std::string started_client_id(const SimProcess& sim, std::size_t index) {
    auto starts = sim.tws_messages("START_API");
    if (starts.size() <= index) return "none";
    return starts[index]["fields"].value("client_id", "");
}

TEST(IbkrConnect, LoadsTheAccountPositionsOrdersAndMetrics) {
    SimProcess sim(paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();
    StderrCapture capture;
    auto outcome = connect_with_timings(config_for(sim), quick_timings());
    // Finished before the assertions, so `err` holds what was written during the connect and
    // nothing later.
    const std::string err = capture.finish();
    ASSERT_TRUE(outcome) << outcome.error().to_string();

    const AccountState& state = outcome->state;
    ASSERT_TRUE(state.current_account);
    EXPECT_EQ(*state.current_account, account_info("DU123"));
    EXPECT_THAT(state.accounts, ElementsAre(account_info("DU123")));

    // DU999's position is another account's; the connect keeps the current account's only.
    ASSERT_EQ(state.positions.size(), 2u);
    // A position's uid joins the account id and the contract id, which keeps the same contract
    // apart between accounts.
    EXPECT_EQ(state.positions[0].uid, "DU123-265598");
    EXPECT_EQ(state.positions[1].quantity, -20);
    // The quantity keeps its sign for a short position, but the cost is built from the magnitude:
    // 20 * 196.77 = 3935.4, not a negative amount.
    EXPECT_EQ(state.positions[1].cost, 20 * 196.77);

    // Each connect-time order carries the status that TWS sent after it.
    ASSERT_EQ(state.orders.size(), 2u);
    EXPECT_EQ(state.orders[0].order_id, "7");
    EXPECT_EQ(state.orders[0].status, "WORKING");
    // The status splits the order into 10 filled and 40 still open, 50 in all.
    EXPECT_EQ(state.orders[0].filled_quantity, 10);
    EXPECT_EQ(state.orders[0].remaining_quantity, 40);
    EXPECT_EQ(state.orders[0].average_price, 190.5);
    EXPECT_EQ(state.orders[0].limit_price, 190.5);
    EXPECT_EQ(state.orders[1].status, "PENDING");
    EXPECT_EQ(state.orders[1].limit_price, std::nullopt);  // a market order has no limit
    // A fill count that is absent stays absent; it is not turned into 0.
    EXPECT_EQ(state.orders[1].filled_quantity, std::nullopt);

    ASSERT_TRUE(state.metrics);
    EXPECT_EQ(state.metrics->equity, 100523.17);
    EXPECT_EQ(state.metrics->cash_without_loan, 89470.12);
    EXPECT_EQ(state.metrics->open_pl, 402.55);

    EXPECT_EQ(outcome->broker->broker_name(), "ibkr");
    // The P&L request is not answered at once; an answered request after it makes sure the
    // simulator has recorded it.
    ASSERT_TRUE(outcome->broker->fetch_positions());
    const auto summary = sim.tws_messages("REQ_ACCOUNT_SUMMARY");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["fields"].value("group", ""), "All");
    // Compared with the constant itself, so a change to the list of tags needs no change here.
    EXPECT_EQ(summary[0]["fields"].value("tags", ""), kSummaryTags);
    const auto pnl = sim.tws_messages("REQ_PNL");
    ASSERT_EQ(pnl.size(), 1u);
    EXPECT_EQ(pnl[0]["fields"].value("account", ""), "DU123");
    // The default is "x" so that a missing field fails: only a model code that was sent, and sent
    // empty, gives "".
    EXPECT_EQ(pnl[0]["fields"].value("model_code", "x"), "");

    const std::string address = "127.0.0.1:" + std::to_string(sim.tws_port());
    // The id is read back from the simulator because it depends on how many connects this process
    // has already made, and so on which tests ran before.
    EXPECT_THAT(err, HasSubstr("[ibkr] connecting to " + address +
                               " with client_id=" + started_client_id(sim, 0) + "\n"));
    EXPECT_THAT(err, HasSubstr("[ibkr] connected successfully (server_version=176)\n"));
    outcome->broker->disconnect();
}

// One counter serves the whole process, whatever the base. If `before` is 0 in the first round,
// the connects use 2002 and 2003. Three ids are then gone, so `before` is 3 in the second round
// and base 7 gives 11 and 12.
TEST(IbkrConnect, EachConnectInTheProcessTakesTheNextClientId) {
    SimProcess sim(paper_account());
    ASSERT_TRUE(sim.ok()) << sim.error();
    for (std::optional<std::int32_t> base : {std::optional<std::int32_t>{}, std::optional{7}}) {
        Config config = config_for(sim);
        config.broker.client_id = base;
        // Taking an id counts as a connect too: `before` + 1 is what the next connect adds.
        const std::int32_t before = take_client_id(BrokerConfig{}) - kDefaultBaseClientId;
        auto first = connect_with_timings(config, quick_timings());
        auto second = connect_with_timings(config, quick_timings());
        ASSERT_TRUE(first && second);
        // The default base is written out as 2001, so changing the constant makes this test fail.
        const std::int32_t expected = base.value_or(2001) + before + 1;
        // Both rounds talk to the same simulator, so the starts of the second round are at 2 and
        // 3.
        const std::size_t index = base ? 2 : 0;
        EXPECT_EQ(started_client_id(sim, index), std::to_string(expected));
        EXPECT_EQ(started_client_id(sim, index + 1), std::to_string(expected + 1));
        // Both connections stay open until here, so the two ids are in use at the same time. TWS
        // does not accept one client id twice at once.
        first->broker->disconnect();
        second->broker->disconnect();
    }
}

// Each case sets exactly one of `current` and `guarded_id`. The test takes the refusal branch when
// `guarded_id` is set and otherwise dereferences `current`, so a case with neither would be
// invalid.
struct AccountCase {
    const char* name;
    std::vector<std::string> managed;
    std::optional<std::string> configured;
    bool allow_live;
    std::optional<std::string> current;     // when the connect succeeds
    std::optional<std::string> guarded_id;  // when the guard refuses
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AccountCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const AccountCase& c, std::ostream* os) {
    *os << c.name;
}

class IbkrAccountChoice : public ::testing::TestWithParam<AccountCase> {};

TEST_P(IbkrAccountChoice, PicksTheCurrentAccountAndGuardsIt) {
    const AccountCase& c = GetParam();
    SimProcess sim(paper_account({{"accounts", c.managed}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    Config config = config_for(sim);
    config.account.id = c.configured;
    config.account.allow_live = c.allow_live;

    auto outcome = connect_with_timings(config, quick_timings());
    if (c.guarded_id) {
        ASSERT_FALSE(outcome);
        // The error names the account that was picked, which is the configured one if TWS manages
        // it and otherwise the first in the list.
        EXPECT_EQ(outcome.error(), BrokerError::live_account_guard(*c.guarded_id, false));
        // Refused before anything of the account was fetched.
        EXPECT_THAT(sim.tws_messages("REQ_POSITIONS"), IsEmpty());
        return;
    }
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    ASSERT_TRUE(outcome->state.current_account);
    EXPECT_EQ(outcome->state.current_account->id, *c.current);
    // The list holds every managed account, not just the current one.
    EXPECT_EQ(outcome->state.accounts.size(), c.managed.size());
    outcome->broker->disconnect();
}

// The configured id wins if it equals a managed id exactly; otherwise the first managed account is
// taken, without an error. Thus "du2" does not match DU2 and falls back to DU1. The guard then
// judges this one pick: with U1 first the connect is refused although DU2 is a paper account, and
// it does not move on to the next. The case names become test names, so they must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, IbkrAccountChoice,
    ::testing::Values(
        AccountCase{"NoneConfiguredFirstIsPaper", {"DU1", "U2"}, {}, false, "DU1", {}},
        AccountCase{"ConfiguredAndManaged", {"DU1", "DU2"}, "DU2", false, "DU2", {}},
        AccountCase{"ConfiguredButNotManaged", {"DU1", "DU2"}, "DU3", false, "DU1", {}},
        AccountCase{"ConfiguredComparedExactly", {"DU1", "DU2"}, "du2", false, "DU1", {}},
        AccountCase{"FirstIsLiveEvenIfALaterOneIsPaper", {"U1", "DU2"}, {}, false, {}, "U1"},
        AccountCase{"ConfiguredLive", {"DU1", "U2"}, "U2", false, {}, "U2"},
        AccountCase{"LiveAllowed", {"U1", "DU2"}, {}, true, "U1", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IbkrConnect, FetchesThatFailOrGoUnansweredAreSkipped) {
    // Positions and open orders never answered (the client's bounded wait ends them), and the
    // summary refused: the connect still succeeds with what did arrive.
    SimProcess sim(paper_account({{"requests",
                                   {{{"message", "REQ_POSITIONS"}, {"action", "ignore"}},
                                    {{"message", "REQ_ALL_OPEN_ORDERS"}, {"action", "ignore"}},
                                    {{"message", "REQ_ACCOUNT_SUMMARY"},
                                     {"error", {{"code", 321}, {"text", "no summary"}}}}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    IbkrTimings timings = quick_timings();
    // Kept short because the two ignored requests last until this wait runs out.
    timings.client.request_timeout = 500ms;

    StderrCapture capture;
    auto outcome = connect_with_timings(config_for(sim), timings);
    const std::string err = capture.finish();
    ASSERT_TRUE(outcome) << outcome.error().to_string();

    EXPECT_THAT(outcome->state.positions, IsEmpty());
    EXPECT_THAT(outcome->state.orders, IsEmpty());
    EXPECT_EQ(outcome->state.metrics, std::nullopt);
    // The current account comes from the list of managed accounts, so it is there even when all
    // three fetches fail.
    EXPECT_TRUE(outcome->state.current_account);
    // Only the start of the line is checked for the two unanswered requests; for the refused
    // summary the text from TWS has to follow in full.
    EXPECT_THAT(err, HasSubstr("[ibkr] failed to fetch positions: "));
    EXPECT_THAT(err, HasSubstr("[ibkr] failed to fetch open orders: "));
    EXPECT_THAT(err, HasSubstr("[ibkr] failed to fetch the account summary: no summary\n"));
    // The reports tell "none" from "could not fetch" by this.
    EXPECT_TRUE(outcome->failed_fetches.positions);
    EXPECT_TRUE(outcome->failed_fetches.orders);
    EXPECT_TRUE(outcome->failed_fetches.account_summary);
    outcome->broker->disconnect();
}

TEST(IbkrConnect, TheWholeConnectEndsWithinItsBound) {
    // Each answer comes within the request's own wait; together they would outlast the connect.
    SimProcess sim(paper_account({{"requests",
                                   {{{"message", "REQ_POSITIONS"}, {"delay_ms", 200}},
                                    {{"message", "REQ_ALL_OPEN_ORDERS"}, {"delay_ms", 200}},
                                    {{"message", "REQ_ACCOUNT_SUMMARY"}, {"delay_ms", 60'000}}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    IbkrTimings timings = quick_timings();
    timings.connect_bound = 3'000ms;

    StderrCapture capture;
    auto outcome = connect_with_timings(config_for(sim), timings);
    const std::string err = capture.finish();
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    EXPECT_EQ(outcome->state.positions.size(), 2u);
    EXPECT_EQ(outcome->state.orders.size(), 2u);
    EXPECT_TRUE(outcome->failed_fetches.account_summary);
    // The message names the connect's bound, not the request's own wait, so the log shows which of
    // the two limits ended the fetch.
    EXPECT_THAT(err, HasSubstr("[ibkr] failed to fetch the account summary: TWS did not answer "
                               "the account summary request within the connect's bound of "
                               "3000 ms\n"));
    // After the connect the requests have their own bound again.
    EXPECT_TRUE(outcome->broker->fetch_positions());
    outcome->broker->disconnect();
}

// Here the requests are answered, but with nothing in them. An account summary without values
// leaves the metrics empty rather than filled with zeros.
TEST(IbkrConnect, NothingToLoadLeavesTheStateEmpty) {
    SimProcess sim(paper_account({{"positions", json::array()},
                                  {"open_orders", json::array()},
                                  {"account_summary", json::array()}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto outcome = connect_with_timings(config_for(sim), quick_timings());
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    EXPECT_THAT(outcome->state.positions, IsEmpty());
    EXPECT_THAT(outcome->state.orders, IsEmpty());
    EXPECT_EQ(outcome->state.metrics, std::nullopt);
    outcome->broker->disconnect();
}

// With no managed account there is none to make current, so the connect reports an error instead
// of a state that lacks `current_account`.
TEST(IbkrConnect, NoManagedAccountsFailsTheConnect) {
    SimProcess sim(paper_account({{"accounts_text", ""}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto outcome = connect_with_timings(config_for(sim), quick_timings());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), BrokerError::config("No managed accounts returned by TWS"));
}

TEST(IbkrConnect, FailedConnectNamesAddressClientIdReasonAndHint) {
    // Two simulators run side by side, so each kind of failure has its own address, and the
    // message can be checked against the right one.
    SimProcess refusing(paper_account({{"connect_fault", "refuse"}}));
    SimProcess closing(paper_account({{"connect_fault", "close_in_handshake"}}));
    ASSERT_TRUE(refusing.ok() && closing.ok());

    struct Case {
        const SimProcess* sim;
        std::string reason_part;
        std::string hint;
    };
    const std::vector<Case> cases = {
        {&refusing, "Connection refused",
         " \u2014 is TWS/Gateway running and accepting API connections?"},
        {&closing, "fill whole buffer",
         " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake "
         "failed). Check that TWS is running and API connections are enabled."},
    };
    for (const Case& c : cases) {
        Config config = config_for(*c.sim);
        // This is only the base: the process-wide count is added to it, so the id in the message
        // is not predictable here and the check below stops at "(client_id=".
        config.broker.client_id = 41;
        auto outcome = connect_with_timings(config, quick_timings());
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind, BrokerError::Kind::ConfigError);
        const std::string& text = outcome.error().message;
        EXPECT_THAT(text, ::testing::StartsWith("Failed to connect to TWS/Gateway at " +
                                                *config.broker.gateway_address + " (client_id="));
        // Only a part of the reason is matched, because the rest of the wording is not fixed by
        // this test.
        EXPECT_THAT(text, HasSubstr(c.reason_part));
        // The hint ends the message and brings its own leading space and dash, so it can be
        // appended directly to the reason.
        EXPECT_THAT(text, ::testing::EndsWith(c.hint));
    }
}

TEST(ConnectFailureHint, ChosenByCaseSensitiveSubstrings) {
    const std::string rejected =
        " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake "
        "failed). Check that TWS is running and API connections are enabled.";
    const std::string not_running = " \u2014 is TWS/Gateway running and accepting API connections?";
    // The phrases for a rejected connection are tried before those for TWS not running:
    // "Connection refused after connection reset" contains both and gets the first hint. Case
    // matters, so "Connection reset by peer" matches nothing. A reason without a known phrase gets
    // an empty hint, which leaves the message ending with the reason itself.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"failed to fill whole buffer", rejected},
        {"connection reset by peer", rejected},
        {"Connection reset by peer", ""},
        {"Connection refused", not_running},
        {"No connection could be made", not_running},
        {"connection refused", ""},
        {"Connection refused after connection reset", rejected},
        {"Unable to connect as the client id is already in use.", ""},
        {"", ""},
    };
    for (const auto& [reason, hint] : cases)
        EXPECT_EQ(connect_failure_hint(reason), hint) << reason;
}

}  // namespace
}  // namespace corvdesk::ibkr::test
