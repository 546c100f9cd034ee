// A whole session as the connect sequence and the commands drive it: login page, login, then REST
// calls that the back end only answers with the session cookies. No secret may reach stderr.
#include <gtest/gtest.h>

#include "core/dxtrade/auth/account_switch.hpp"
#include "core/dxtrade/auth/csrf_token.hpp"
#include "core/dxtrade/auth/login.hpp"
#include "core/dxtrade/rest/user_settings.hpp"
#include "sim_fixture.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk::dxtrade {
namespace {

// Walks one session from the login page to broker calls against a simulator that demands the
// session cookies, capturing stderr all the way. Each step feeds the next: the page yields the
// token, page and login fill the cookie map, and the account switch, the settings call and the
// broker then use both. At the end the settings request is checked on the simulator's side and the
// captured text is searched for secrets.
constexpr std::string_view kPassword = "Sup3r\"Secret\\Pw";

TEST(SessionFlow, LoggedInSessionReachesProtectedCallsAndTracesNoSecret) {
    json scenario = {
        {"login",
         {{"username", "demo"},
          {"password", kPassword},
          {"csrf_token", kCsrf},
          {"page_cookies", {"JSESSIONID=cookie-val-j01; Path=/; HttpOnly"}},
          {"login_cookies", {"DXTFID=cookie-val-d02; Path=/; HttpOnly"}},
          {"require_session", true}}},
        {"instruments", {{{"symbol", "AAPL"}, {"id", "1"}, {"type", "STOCK"}}}},
        {"http",
         {{"routes",
           {{{"path", "/api/shortlocate/issue"},
             {"body", {{"status", "FAILED"}, {"message", "no shares"}}}}}}}},
    };
    START_SIM(sim, scenario);

    // Opened before the first request and finished after the last, so the secret check covers
    // login and broker calls alike.
    test::StderrCapture capture;
    const HttpClient client;
    CookieMap cookies;
    auto token = fetch_csrf_token(client, sim.base_url() + "/", cookies);
    ASSERT_TRUE(token) << token.error().to_string();
    ASSERT_TRUE(login(client, sim.base_url(), "demo", kPassword, cookies));
    ASSERT_TRUE(post_account_switch(client, sim.base_url(), *token, "A1", cookies));
    // Takes the cookies as finished header text, so that text has to be built after login has
    // filled the map.
    auto settings = put_user_settings(client, sim.base_url(), *token, cookie_header(cookies),
                                      user_settings_body("DEFAULT_ORDER_ROUTE_A1 STOCK", "SMART"));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->status, 200);

    // The broker's jar is built from the map at this point. Doing it before login would leave out
    // the login cookie, and the protected calls below would be refused.
    auto broker = std::make_unique<DxTradeBroker>(
        DxTradeBrokerParts{Session{sim.base_url(), *token, std::string(kTracking), client,
                                   std::make_shared<CookieJar>(cookies)},
                           "SMART", std::make_shared<CurrentAccount>("A1")});
    auto hits = broker->search_symbol("AA");
    ASSERT_TRUE(hits) << hits.error().to_string();
    EXPECT_EQ(hits->size(), 1u);
    EXPECT_TRUE(broker->get_instrument_info("AAPL"));
    // The back end answers with status FAILED, so the call must report failure. It is also what
    // produces the "[sls]" lines checked at the end.
    EXPECT_FALSE(broker->issue_short_locate("XYZ", 10, ""));
    const std::string err = capture.finish();

    const auto settings_put = sim.requests_to("/api/users/settings");
    ASSERT_EQ(settings_put.size(), 1u);
    EXPECT_EQ(header_names(settings_put[0]),
              (std::vector<std::string>{"Host", "User-Agent", "Content-Type", "X-CSRF-Token",
                                        "Cookie", "Content-Length"}));
    EXPECT_EQ(settings_put[0].body, R"({"settings":{"DEFAULT_ORDER_ROUTE_A1 STOCK":"SMART"}})");

    // The password is probed by two fragments that contain no quote or backslash, so a leak is
    // found whether it was written raw or JSON-escaped.
    for (std::string_view secret : {std::string_view("Sup3r"), std::string_view("Secret"),
                                    std::string_view("cookie-val"), kCsrf}) {
        EXPECT_FALSE(contains(err, secret)) << secret << "\n" << err;
    }
    // Shows that the capture really held output; with an empty trace the checks above would pass
    // without proving anything.
    EXPECT_TRUE(contains(err, "[sls] Cookie keys: ")) << err;
}

}  // namespace
}  // namespace corvdesk::dxtrade
