// The login page, the login POST and their judgement, against the simulator.
#include <gtest/gtest.h>

#include "core/diag/redact.hpp"
#include "core/dxtrade/auth/csrf_token.hpp"
#include "core/dxtrade/auth/login.hpp"
#include "sim_fixture.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk::dxtrade {
namespace {

// Runs the page fetch and the login call against a simulator that each networked test starts from
// its own scenario, then compares the result, the requests the simulator recorded and the text
// written to stderr. login_scenario supplies one working set of credentials, token and cookies,
// and a test overrides the part it wants to break. The cookie map is shared state passed by
// reference: the fetch puts the page's cookies in it, and login sends what it finds there and adds
// its own. Token scraping and body building are checked first as plain string functions, without a
// simulator.
constexpr std::string_view kUser = "trader \"one\"";
// Holds a backslash followed by a quote, so the body and trace checks below fail if either
// character is escaped wrongly.
constexpr std::string_view kPassword = "Pw-9x!q\\\"z";

// The keys of extra land inside the "login" object, beside the credentials, not at the top of the
// scenario.
json login_scenario(json extra = json::object()) {
    json login = {{"username", kUser},
                  {"password", kPassword},
                  {"csrf_token", kCsrf},
                  {"page_cookies", {"PAGE=cookie-val-p11; Path=/; HttpOnly"}},
                  {"login_cookies", {"AUTH=cookie-val-q22; Path=/; Secure"}}};
    // update() is shallow: a key in extra replaces the whole default value, so {"csrf_token",
    // nullptr} removes the token, while "page" and "reply" are simply added.
    login.update(extra);
    return {{"login", login}};
}

TEST(ScrapeCsrfToken, PlainTextSearch) {
    // The search is textual, not HTML parsing. It needs name="csrf" in double quotes and takes the
    // next content=" after it, even from a later tag, as "later" shows. A content placed before
    // the name, or a value without its closing quote, gives an empty string.
    const std::pair<std::string, std::string> cases[] = {
        {R"(<meta name="csrf" content="abc">)", "abc"},
        {R"(<meta content="abc" name="csrf">)", ""},
        {R"(<meta name='csrf' content='abc'>)", ""},
        {R"(<meta name="csrf">...<input content="later">)", "later"},
        {R"(<meta name="csrf" content="unterminated)", ""},
        {"", ""},
    };
    for (const auto& [page, token] : cases) EXPECT_EQ(scrape_csrf_token(page), token) << page;
}

TEST(LoginBody, KeysAscendingCompactAndEscaped) {
    // The comparison is on the exact text, so key order counts: password comes before username
    // although the arguments are passed the other way round.
    EXPECT_EQ(login_body("a\"b", "c\\d"), R"({"password":"c\\d","username":"a\"b"})");
}

TEST(FetchCsrfToken, BrowserNavigationYieldsTokenAndCookiesWithoutTracingTheToken) {
    // The base URL is passed with two extra slashes. The simulator must still see a single request
    // for "/", and the trace must show the URL without them.
    START_SIM(sim, login_scenario());
    CookieMap jar;
    // The capture spans just the fetch and is finished before the checks, so trace holds the
    // output of that one call.
    test::StderrCapture capture;
    auto token = fetch_csrf_token(HttpClient(), sim.base_url() + "//", jar);
    const std::string trace = capture.finish();
    ASSERT_TRUE(token) << token.error().to_string();
    EXPECT_EQ(*token, kCsrf);
    // The jar keeps name and value; the Path and HttpOnly attributes are dropped.
    EXPECT_EQ(jar, (CookieMap{{"PAGE", "cookie-val-p11"}}));
    const auto pages = sim.requests_to("/");
    ASSERT_EQ(pages.size(), 1u);
    // Both names and order are compared, so adding or moving a header breaks this. There is no
    // Cookie entry because the jar was empty when the request went out.
    EXPECT_EQ(header_names(pages[0]),
              (std::vector<std::string>{
                  "Host", "User-Agent", "Accept", "Accept-Language", "Accept-Encoding", "Sec-CH-UA",
                  "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode",
                  "Sec-Fetch-Site", "Sec-Fetch-User", "Upgrade-Insecure-Requests"}));
    EXPECT_TRUE(contains(trace, "[wire/http-tx] method=GET url=" + sim.base_url() + " headers=["));
    // The token sits in the page's HTML, so the traced body must have it replaced where it stands,
    // with the rest of the tag still readable.
    EXPECT_TRUE(contains(trace, "content=\"" + std::string(kRedacted) + "\"")) << trace;
    EXPECT_FALSE(contains(trace, kCsrf)) << trace;
    EXPECT_FALSE(contains(trace, "cookie-val-p11")) << trace;
}

// A page without the tag counts as success, so a caller can't tell a missing token from the result
// alone and has to look for an empty string.
TEST(FetchCsrfToken, PageWithoutTheTagGivesAnEmptyToken) {
    START_SIM(sim, login_scenario({{"csrf_token", nullptr}}));
    CookieMap jar;
    auto token = fetch_csrf_token(HttpClient(), sim.base_url(), jar);
    ASSERT_TRUE(token);
    EXPECT_EQ(*token, "");
}

// The 503 reply carries a Set-Cookie header on purpose: an error status must end the fetch before
// cookies are stored and before the receive line is traced. The body text goes into the error
// message instead.
TEST(FetchCsrfToken, ErrorPageFailsWithoutReceiveLineOrCookies) {
    START_SIM(sim, login_scenario({{"page",
                                    {{"status", 503},
                                     {"headers", {{"Set-Cookie", "X=1"}}},
                                     {"body_text", "down for maintenance"}}}}));
    CookieMap jar;
    test::StderrCapture capture;
    auto token = fetch_csrf_token(HttpClient(), sim.base_url(), jar);
    const std::string trace = capture.finish();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(),
              BrokerError::http("HTTP 503 from " + sim.base_url() + "/: down for maintenance"));
    EXPECT_TRUE(jar.empty());
    EXPECT_FALSE(contains(trace, "[wire/http-rx]")) << trace;
}

// With nothing listening there is no status to report. The kind is fixed, but for the text it is
// enough that there is some.
TEST(FetchCsrfToken, UnreachableBackEndIsAnHttpError) {
    CookieMap jar;
    auto token = fetch_csrf_token(HttpClient(),
                                  "http://127.0.0.1:" + std::to_string(test::closed_port()), jar);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().kind, BrokerError::Kind::HttpError);
    EXPECT_FALSE(token.error().message.empty());
}

TEST(Login, SendsExactlyTheCredentialsWithFourteenHeaders) {
    START_SIM(sim, login_scenario());
    // Starts the jar as a successful page fetch would leave it, so the test shows both that the
    // page cookie is sent and that it survives the login.
    CookieMap jar{{"PAGE", "cookie-val-p11"}};
    test::StderrCapture capture;
    auto result = login(HttpClient(), sim.base_url() + "/", kUser, kPassword, jar);
    const std::string trace = capture.finish();
    ASSERT_TRUE(result) << result.error().to_string();

    const auto posts = sim.requests_to("/api/auth/login");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].body, R"({"password":"Pw-9x!q\\\"z","username":"trader \"one\""})");
    // Seventeen names arrive, which leaves fourteen once Host, Cookie and Content-Length are set
    // aside.
    EXPECT_EQ(header_names(posts[0]),
              (std::vector<std::string>{"Host", "User-Agent", "Content-Type", "Accept",
                                        "Accept-Language", "Accept-Encoding", "X-Requested-With",
                                        "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform",
                                        "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site",
                                        "Origin", "Referer", "Cookie", "Content-Length"}));
    EXPECT_EQ(posts[0].header("Cookie"), "PAGE=cookie-val-p11");
    EXPECT_EQ(posts[0].header("Referer"), sim.base_url() + "/");
    // Login merges into the jar: the new cookie joins the old one rather than replacing the map.
    EXPECT_EQ(jar, (CookieMap{{"PAGE", "cookie-val-p11"}, {"AUTH", "cookie-val-q22"}}));

    EXPECT_TRUE(contains(trace, std::string("\"password\":\"") + std::string(kRedacted) + "\""))
        << trace;
    // Both probes are prefixes. The password's has no character that JSON escapes, so it would
    // match a raw or an escaped leak, and "cookie-val" covers both cookies at once.
    for (std::string_view secret : {std::string_view("Pw-9x"), std::string_view("cookie-val")}) {
        EXPECT_FALSE(contains(trace, secret)) << secret << "\n" << trace;
    }
}

// One refused login. The reply is what the simulator answers to the POST, and message_start is
// compared as a prefix, so a case may leave out text that follows, such as a parser's own message.
struct RefusalCase {
    const char* label;
    json reply;
    BrokerError::Kind kind;
    std::string message_start;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the type's namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.label;
}

class LoginRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LoginRefusal, FailsWithTheRightKindAndText) {
    START_SIM(sim, login_scenario({{"reply", GetParam().reply}}));
    CookieMap jar;
    auto result = login(HttpClient(), sim.base_url(), kUser, kPassword, jar);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, GetParam().kind);
    std::string expected = GetParam().message_start;
    // The simulator's address is known only once it runs, so a case writes {base} and the test
    // fills it in here. The first occurrence is replaced; cases without it pass through unchanged.
    const std::string marker = "{base}";
    if (auto at = expected.find(marker); at != std::string::npos) {
        expected.replace(at, marker.size(), sim.base_url());
    }
    EXPECT_TRUE(result.error().message.starts_with(expected)) << result.error().message;
}

// Success needs a JSON true: the text "true" or a missing loginInfoTO is LoginFailed, with the
// reply quoted at two-space indentation and keys in ascending order. A 200 that isn't JSON is
// LoginFailed as well, while a 401 becomes HttpError before the body is judged. Labels become test
// names, so they must be unique and use letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    LoginReplies, LoginRefusal,
    ::testing::Values(
        RefusalCase{"successful_false",
                    {{"body", {{"loginInfoTO", {{"successful", false}, {"reason", "X"}}}}}},
                    BrokerError::Kind::LoginFailed,
                    "Login failed: {\n  \"loginInfoTO\": {\n    \"reason\": \"X\",\n"
                    "    \"successful\": false\n  }\n}"},
        RefusalCase{"successful_as_text",
                    {{"body", {{"loginInfoTO", {{"successful", "true"}}}}}},
                    BrokerError::Kind::LoginFailed,
                    "Login failed: {"},
        RefusalCase{"member_missing",
                    {{"body", {{"other", 1}}}},
                    BrokerError::Kind::LoginFailed,
                    "Login failed: {\n  \"other\": 1\n}"},
        RefusalCase{"html_with_200",
                    {{"body_text", "<html>Service unavailable</html>"}},
                    BrokerError::Kind::LoginFailed,
                    "Failed to parse login response: "},
        RefusalCase{"unauthorized",
                    {{"status", 401}, {"body", {{"error", "Unauthorized"}}}},
                    BrokerError::Kind::HttpError,
                    R"(HTTP 401 from {base}/api/auth/login: {"error":"Unauthorized"})"}),
    [](const auto& info) { return std::string(info.param.label); });

// Unknown members and nulls next to the flag must not turn a success into a failure.
TEST(Login, SuccessfulTrueWinsWhateverElseTheReplyHolds) {
    START_SIM(sim, login_scenario({{"reply",
                                    {{"body",
                                      {{"loginInfoTO", {{"successful", true}, {"x", {1, 2}}}},
                                       {"extra", nullptr}}}}}}));
    CookieMap jar;
    EXPECT_TRUE(login(HttpClient(), sim.base_url(), kUser, kPassword, jar));
}

// No canned reply is set here, so the outcome depends on the credentials sent. It comes back as
// LoginFailed, unlike the 401 case above.
TEST(Login, WrongPasswordIsRefusedByTheBackEnd) {
    START_SIM(sim, login_scenario());
    CookieMap jar;
    auto result = login(HttpClient(), sim.base_url(), kUser, "wrong", jar);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, BrokerError::Kind::LoginFailed);
}

}  // namespace
}  // namespace corvdesk::dxtrade
