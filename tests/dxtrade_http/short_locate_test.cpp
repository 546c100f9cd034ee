// Short-locate issue, accept and decline: how replies are judged and what the "[sls]" lines say.
#include <gtest/gtest.h>

#include <functional>

#include "sim_fixture.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk::dxtrade {
namespace {

// Sets up simulator routes for short-locate calls and checks how the broker turns each reply into
// success or an error text, and what it logs on the way. Each route is picked by verb and one
// query value, so the symbol or id a case passes selects the reply it gets. A parameterized test
// covers the verdicts; the tests after it look at the log lines, the encoded query and a back end
// that can't be reached.
json locate_route(const char* verb, const char* key, const char* value, json reply) {
    reply["method"] = "POST";
    reply["path"] = std::string("/api/shortlocate/") + verb;
    reply["query"] = {{key, value}};
    return reply;
}

// One scenario serves all the cases, so ids must stay distinct within a verb. The "OK" symbol has
// no route here on purpose of its case: it gets the simulator's answer for a path without one,
// which counts as success.
json locate_scenario() {
    return routes_scenario({
        locate_route("issue", "symbol", "XYZ",
                     {{"body", {{"status", "FAILED"}, {"message", "no shares"}}}}),
        locate_route("issue", "symbol", "EMPTY", {{"body_text", ""}}),
        locate_route("issue", "symbol", "HTMLOK", {{"body_text", "<html>fine</html>"}}),
        locate_route("issue", "symbol", "LOCKED",
                     {{"status", 423}, {"body", {{"error", "Locked"}}}}),
        locate_route("accept", "shortLocateOrderId", "L1", {{"body", {{"status", "ERROR"}}}}),
        locate_route("accept", "shortLocateOrderId", "L3",
                     {{"status", 403}, {"body", {{"error", "Forbidden"}, {"message", ""}}}}),
        locate_route("accept", "shortLocateOrderId", "L4",
                     {{"status", 500}, {"body_text", "<html>Internal error</html>"}}),
        locate_route("decline", "locateId", "L2", {{"body", {{"status", "failed"}}}}),
        locate_route("decline", "locateId", "L5",
                     {{"status", 400}, {"body", {{"error", "Bad"}, {"message", "too late"}}}}),
        locate_route("decline", "locateId", "L6",
                     {{"body", {{"status", "FAILED"}, {"message", 7}}}}),
    });
}

// The call is stored as a function so that one test body can run issue, accept and decline. An
// error, when given, is the full message and not a prefix.
struct LocateCase {
    const char* label;
    std::function<BrokerResult<void>(Broker&)> call;
    std::optional<std::string> error;  // none: success
};

// Prints the label for a failing case; the stored function has no readable form of its own.
void PrintTo(const LocateCase& c, std::ostream* os) {
    *os << c.label;
}

class ShortLocate : public ::testing::TestWithParam<LocateCase> {};

TEST_P(ShortLocate, JudgesTheReply) {
    START_SIM(sim, locate_scenario());
    auto broker = broker_for(session_for(sim));
    const auto result = GetParam().call(*broker);
    if (GetParam().error) {
        ASSERT_FALSE(result);
        // Compares the whole error, so even the texts that start with REJECTED must carry the http
        // kind.
        EXPECT_EQ(result.error(), BrokerError::http(*GetParam().error));
    } else {
        // The streamed text is evaluated only when the expectation fails, so error() isn't called
        // on a successful result.
        EXPECT_TRUE(result) << result.error().to_string();
    }
}

// Quantity and the last argument are fixed because the reply depends on the symbol alone.
BrokerResult<void> issue(Broker& b, const char* symbol) {
    return b.issue_short_locate(symbol, 100, "ANY");
}

// A 200 with an empty or non-JSON body is a success. Status FAILED or ERROR is a refusal and is
// matched exactly, so "failed" passes. For the reason, message comes first, then error if message
// is empty or missing, as with Forbidden and Locked. A 200 refusal without usable text, such as
// the number 7, ends in "unknown error", and a 500 with HTML reports just its status.
INSTANTIATE_TEST_SUITE_P(
    LocateReplies, ShortLocate,
    ::testing::Values(
        LocateCase{"issue_refused_with_200", [](Broker& b) { return issue(b, "XYZ"); },
                   "REJECTED: Short locate for XYZ rejected by broker (no shares)"},
        LocateCase{"issue_plain_ok", [](Broker& b) { return issue(b, "OK"); }, std::nullopt},
        LocateCase{"issue_empty_body", [](Broker& b) { return issue(b, "EMPTY"); }, std::nullopt},
        LocateCase{"issue_not_json", [](Broker& b) { return issue(b, "HTMLOK"); }, std::nullopt},
        LocateCase{"issue_error_status_with_reason", [](Broker& b) { return issue(b, "LOCKED"); },
                   "REJECTED: Short locate for LOCKED rejected by broker (Locked)"},
        LocateCase{"accept_error_without_message",
                   [](Broker& b) { return b.accept_short_locate("L1"); },
                   "Short locate accept rejected: unknown error"},
        LocateCase{"accept_403_empty_message_uses_error",
                   [](Broker& b) { return b.accept_short_locate("L3"); },
                   "REJECTED: Short locate accept (L3) rejected by broker (Forbidden)"},
        LocateCase{"accept_500_html", [](Broker& b) { return b.accept_short_locate("L4"); },
                   "Short locate accept failed: HTTP 500"},
        LocateCase{"decline_lower_case_status_is_success",
                   [](Broker& b) { return b.decline_short_locate("L2"); }, std::nullopt},
        LocateCase{"decline_400_message", [](Broker& b) { return b.decline_short_locate("L5"); },
                   "REJECTED: Short locate decline (L5) rejected by broker (too late)"},
        LocateCase{"decline_message_not_text",
                   [](Broker& b) { return b.decline_short_locate("L6"); },
                   "Short locate decline rejected: unknown error"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ShortLocateLines, RefusedIssueLogsRequestCookiesReplyAndRefusal) {
    START_SIM(sim, locate_scenario());
    auto broker = broker_for(session_for(sim), "A1");
    test::StderrCapture capture;
    (void)broker->issue_short_locate("XYZ", 100, "ANY");
    const std::string err = capture.finish();
    // The third argument, "ANY", appears nowhere in the URL; account, symbol and quantity are all
    // that is sent.
    const std::string url =
        sim.base_url() + "/api/shortlocate/issue?accountId=A1&symbol=XYZ&quantity=100";
    // Each expected text starts with the "] " that closes a prefix and ends with a newline, so it
    // must reach to the end of its log line. The cookie line gives names and a length in place of
    // values: "SESS=" is 5 characters and the value 14, which makes 19.
    for (const std::string& line : {
             "] [sls] POST " + url + " (issue)\n",
             std::string("] [sls] Cookie keys: [\"SESS\"] (len=19)\n"),
             std::string(
                 R"(] [sls] issue response (200): {"message":"no shares","status":"FAILED"})") +
                 "\n",
             std::string("] [sls] issue REJECTED by server: no shares\n"),
         }) {
        EXPECT_TRUE(contains(err, line)) << line << "\n" << err;
    }
    EXPECT_FALSE(contains(err, "cookie-val-a71")) << err;
}

// An absent account still sends accountId, with nothing after the equals sign. The slash and
// ampersand in the values are escaped, so the id stays one parameter, and the quantity of -5 goes
// out unchanged.
TEST(ShortLocateLines, ValuesAreEncodedAndAMissingAccountIsEmpty) {
    START_SIM(sim, locate_scenario());
    auto broker = broker_for(session_for(sim), std::nullopt);
    EXPECT_TRUE(broker->accept_short_locate("id/1&x"));
    EXPECT_TRUE(broker->issue_short_locate("BRK/B", -5, ""));
    const auto accepts = sim.requests_to("/api/shortlocate/accept");
    ASSERT_EQ(accepts.size(), 1u);
    EXPECT_EQ(accepts[0].query, "accountId=&shortLocateOrderId=id%2F1%26x");
    EXPECT_EQ(accepts[0].body, "");
    const auto issues = sim.requests_to("/api/shortlocate/issue");
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].query, "accountId=&symbol=BRK%2FB&quantity=-5");
}

TEST(ShortLocateLines, NetworkFailureLineAndErrorCarryTheSameText) {
    // This session has no cookies, hence the empty key list and length 0 expected below.
    auto broker = broker_for(unreachable_session());
    test::StderrCapture capture;
    auto result = broker->decline_short_locate("L9");
    const std::string err = capture.finish();
    ASSERT_FALSE(result);
    const std::string prefix = "Short locate decline failed: ";
    ASSERT_TRUE(result.error().message.starts_with(prefix)) << result.error().message;
    // The failure text comes from the network layer and may differ between systems, so it is cut
    // out of the returned error and then looked for in the log line, instead of being spelled out
    // here.
    const std::string description = result.error().message.substr(prefix.size());
    EXPECT_FALSE(description.empty());
    EXPECT_TRUE(contains(err, "] [sls] decline FAILED (network): " + description + "\n")) << err;
    EXPECT_TRUE(contains(err, "] [sls] Cookie keys: [] (len=0)\n")) << err;
}

}  // namespace
}  // namespace corvdesk::dxtrade
