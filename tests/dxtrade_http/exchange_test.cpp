// The one HTTP exchange against the simulator: what each input changes in the two trace lines,
// the request, the result and the cookies handed back.
#include <gtest/gtest.h>

#include "core/diag/redact.hpp"
#include "core/dxtrade/http/exchange.hpp"
#include "sim_fixture.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk::dxtrade {
namespace {

// One row of the table: the inputs of an exchange first, then what must be seen in its result, at
// the server and on standard error.
struct ExchangeCase {
    const char* name;
    const char* method;
    const char* path;
    // When empty, Exchange::traced_body is left at its default and the trace shows the body that
    // is sent.
    std::optional<std::string> traced_body;
    bool token_in_reply;  // the reply secret is read out of the page
    // When set, a status such as 403 makes exchange() return an error in place of a reply.
    bool error_status_fails;
    // What must hold afterwards.
    bool ok;
    // Left as "" in the rows that succeed, where it is not looked at.
    const char* error_part;          // in the error text when !ok
    // Can differ from the body handed to the exchange: the GET rows expect "" although the test
    // sets a body for every method.
    const char* sent_body;           // what the server received
    std::vector<std::string> trace;  // parts of standard error, in order
    std::vector<std::string> never;  // never on standard error
    // Whether take_cookies was called. The 403 row that ends in an error expects false, the 403
    // row that yields a reply expects true.
    bool cookies_taken;

    friend void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }
};

// Held as a std::string so that the rows can join it to other text with +.
const std::string kMasked(kRedacted);

class ExchangeTable : public testing::TestWithParam<ExchangeCase> {};

// Both routes answer with a cookie and with two sensitive words. The word secret-9 is declared up
// front in Exchange::secrets, while tok-77 is known only once the reply has been read, so it is
// masked only in rows that set token_in_reply.
TEST_P(ExchangeTable, TracesSendsAndHandsBackWhatTheInputsSay) {
    const ExchangeCase& c = GetParam();
    START_SIM(sim, routes_scenario({
                       {{"path", "/page"},
                        {"headers", json::array({json::array({"Set-Cookie", "P=1"})})},
                        {"body_text", R"(<meta name="csrf" content="tok-77"> secret-9)"}},
                       {{"path", "/refused"},
                        {"status", 403},
                        {"headers", json::array({json::array({"Set-Cookie", "R=1"})})},
                        {"body_text", "no secret-9 for tok-77"}},
                   }));
    const HeaderList headers{{"Accept", "*/*"}};
    const std::string url = sim.base_url() + c.path;
    // Collects one entry per call of take_cookies, so its size tells how often the exchange handed
    // headers back.
    std::vector<HeaderList> taken;
    Exchange call{.method = c.method,
                  .url = url,
                  .headers = headers,
                  .body = "body secret-9",
                  .secrets = {"secret-9"},
                  .error_status_fails = c.error_status_fails,
                  .take_cookies = [&](const HeaderList& received) { taken.push_back(received); }};
    if (c.traced_body) call.traced_body = *c.traced_body;
    if (c.token_in_reply) {
        // Works on the raw reply and returns the text to mask, or an empty string when the page
        // holds no token.
        call.secret_in_reply = [](const RawReply& raw) {
            return raw.body.find("tok-77") != std::string::npos ? std::string("tok-77")
                                                                : std::string();
        };
    }

    // The capture spans just the exchange, so output from the setup above cannot satisfy or spoil
    // the checks on the trace.
    test::StderrCapture capture;
    auto reply = exchange(HttpClient(), call);
    const std::string err = capture.finish();

    // Has to be an assertion that stops the test, since reply.error() below may be read only when
    // there is no value.
    ASSERT_EQ(reply.has_value(), c.ok) << err;
    if (!c.ok) {
        EXPECT_TRUE(contains(reply.error().description, c.error_part)) << reply.error().description;
    }
    const auto recorded = sim.requests_to(c.path);
    // The request reaches the server exactly once, also in the row where the exchange ends in an
    // error.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded.front().body, c.sent_body);
    // Each search starts where the previous match ended, so the parts must appear in the listed
    // order. In the first row the masked body has to come after the http-tx part and before the
    // http-rx part.
    std::size_t at = 0;
    for (const std::string& part : c.trace) {
        const auto found = err.find(part, at);
        ASSERT_NE(found, std::string::npos) << "'" << part << "' in order in\n" << err;
        at = found + part.size();
    }
    // These are looked for in the whole capture, both trace lines included, regardless of
    // position.
    for (const std::string& part : c.never)
        EXPECT_FALSE(contains(err, part)) << part << "\n" << err;
    EXPECT_EQ(taken.size(), c.cookies_taken ? 1u : 0u);
    if (c.cookies_taken && !taken.empty()) {
        const char* cookie = std::string_view(c.path) == "/page" ? "P=1" : "R=1";
        // The simulator is told to send Set-Cookie, but the name is handed back in lower case, and
        // this header is the first in the list.
        EXPECT_EQ(taken.front().front(), (HttpHeader{"set-cookie", cookie}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ExchangeTable,
    testing::Values(ExchangeCase{"PostSendsAndTracesTheBodyWithSecretsMasked",
                                 "POST",
                                 "/page",
                                 std::nullopt,
                                 false,
                                 false,
                                 true,
                                 "",
                                 "body secret-9",
                                 {"[wire/http-tx] method=POST", "body " + kMasked,
                                  "[wire/http-rx] status=200", "set-cookie=" + kMasked, "tok-77"},
                                 {"secret-9"},
                                 true},
                    ExchangeCase{"GetSendsNoBodyAndTracesNone",
                                 "GET",
                                 "/page",
                                 std::nullopt,
                                 false,
                                 false,
                                 true,
                                 "",
                                 "",
                                 {"[wire/http-tx] method=GET", "<no-body>", "[wire/http-rx]"},
                                 {"body " + kMasked},
                                 true},
                    ExchangeCase{"TracedBodyStandsInForTheSentOne",
                                 "POST",
                                 "/page",
                                 std::string("shown instead"),
                                 false,
                                 false,
                                 true,
                                 "",
                                 "body secret-9",
                                 {"shown instead", "[wire/http-rx]"},
                                 {"body "},
                                 true},
                    ExchangeCase{"ASecretReadFromTheReplyIsMaskedInItsTrace",
                                 "GET",
                                 "/page",
                                 std::nullopt,
                                 true,
                                 false,
                                 true,
                                 "",
                                 "",
                                 {"[wire/http-rx] status=200", kMasked},
                                 {"tok-77", "secret-9"},
                                 true},
                    ExchangeCase{"AnErrorStatusIsAReplyByDefault",
                                 "GET",
                                 "/refused",
                                 std::nullopt,
                                 false,
                                 false,
                                 true,
                                 "",
                                 "",
                                 {"[wire/http-rx] status=403"},
                                 {"secret-9"},
                                 true},
                    ExchangeCase{"AnErrorStatusCanEndTheExchangeBeforeTheReplyTrace",
                                 "GET",
                                 "/refused",
                                 std::nullopt,
                                 true,
                                 true,
                                 false,
                                 "HTTP 403 from ",
                                 "",
                                 {"[wire/http-tx] method=GET"},
                                 {"[wire/http-rx]", "tok-77"},
                                 false}),
    [](const testing::TestParamInfo<ExchangeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvdesk::dxtrade
