// The account switch: the tolerant request the connect sequence uses, and the Broker operation,
// which fails on a refusal and then keeps the current account.
#include <gtest/gtest.h>

#include "core/dxtrade/auth/account_switch.hpp"
#include "sim_fixture.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk::dxtrade {
namespace {

// The refusal carries a Set-Cookie as well as a body, so the tests can tell whether the cookies of
// a refused reply are kept and whether the body text reaches the log line and the error.
json refusing_switch() {
    return routes_scenario({{{"path", "/api/accounts/switch"},
                             {"query", {{"accountId", "LIVE1"}}},
                             {"status", 403},
                             {"headers", {{"Set-Cookie", "R=1"}}},
                             {"body_text", "not yours"}}});
}

// At this level a 403 is an ordinary reply: the call returns the status, writes one line to
// standard error and leaves the decision to its caller. Broker::switch_account turns the same
// reply into an error.
TEST(PostAccountSwitch, RefusalIsReportedButNotAnError) {
    START_SIM(sim, refusing_switch());
    CookieMap jar{{"S", "1"}};
    test::StderrCapture capture;
    auto reply = post_account_switch(HttpClient(), sim.base_url(), kCsrf, "LIVE1", jar);
    const std::string err = capture.finish();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 403);
    // The message has to begin a line of its own, so it either follows a newline or opens the
    // captured text.
    EXPECT_TRUE(contains(err, "\n[auth] switch_account got 403 for account LIVE1: not yours\n") ||
                err.starts_with("[auth] switch_account got 403 for account LIVE1: not yours\n"))
        << err;
    // The cookie of the refused reply is merged: S stays and R=1 joins it.
    EXPECT_EQ(jar, (CookieMap{{"S", "1"}, {"R", "1"}}));

    const auto sent = sim.requests_to("/api/accounts/switch");
    ASSERT_EQ(sent.size(), 1u);
    // The exact order on the wire is part of the check, and X-Atmosphere-tracking-id is not among
    // the names.
    EXPECT_EQ(header_names(sent[0]),
              (std::vector<std::string>{
                  "Host", "User-Agent", "Content-Type", "Accept", "Accept-Language",
                  "Accept-Encoding", "X-Requested-With", "X-CSRF-Token", "Sec-CH-UA",
                  "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode",
                  "Sec-Fetch-Site", "Origin", "Referer", "Cookie", "Content-Length"}));
    EXPECT_EQ(sent[0].header("X-CSRF-Token"), std::string(kCsrf));
}

TEST(SwitchAccount, AcceptedSwitchMakesTheAccountCurrent) {
    // With no routes listed the simulator still accepts the switch.
    START_SIM(sim, routes_scenario({}));
    auto broker = broker_for(session_for(sim), "A1");
    ASSERT_TRUE(broker->switch_account("B 2/x"));
    EXPECT_EQ(broker->current_account(), "B 2/x");
    const auto sent = sim.requests_to("/api/accounts/switch");
    ASSERT_EQ(sent.size(), 1u);
    // The id is percent-encoded for the query, the space as %20 and the slash as %2F, while
    // current_account() returns it as given.
    EXPECT_EQ(sent[0].query, "accountId=B%202%2Fx");
}

TEST(SwitchAccount, RefusalFailsAfterTheAuthLineAndKeepsTheAccount) {
    START_SIM(sim, refusing_switch());
    auto broker = broker_for(session_for(sim), "A1");
    test::StderrCapture capture;
    auto result = broker->switch_account("LIVE1");
    const std::string err = capture.finish();
    ASSERT_FALSE(result);
    // The error text joins the status, the full URL with its query and the reply body.
    EXPECT_EQ(result.error(), BrokerError::http("HTTP 403 from " + sim.base_url() +
                                                "/api/accounts/switch?accountId=LIVE1: not yours"));
    EXPECT_TRUE(contains(err, "[auth] switch_account got 403 for account LIVE1: not yours"));
    EXPECT_EQ(broker->current_account(), "A1");
}

TEST(SwitchAccount, UnreachableBackEndFailsAndKeepsTheAccount) {
    // No status ever arrives here, yet the failure has kind HttpError and the account stays A1.
    auto broker = broker_for(unreachable_session(), "A1");
    auto result = broker->switch_account("B2");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, BrokerError::Kind::HttpError);
    EXPECT_EQ(broker->current_account(), "A1");
}

}  // namespace
}  // namespace corvdesk::dxtrade
