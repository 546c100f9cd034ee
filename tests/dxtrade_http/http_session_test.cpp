// send_request against the simulator: header set on the wire, replies of every status, bodies
// that cannot be read, redirects, limits and failures to get a reply at all.
#include <gtest/gtest.h>

#include "core/diag/redact.hpp"
#include "core/dxtrade/http/header_sets.hpp"
#include "sim_fixture.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk::dxtrade {
namespace {

using namespace std::chrono_literals;

// The names of the xhr set in their order, with Host and User-Agent in front. Requests that send a
// body add Content-Length at the end, so a test for those extends a copy of this list.
const std::vector<std::string> kXhrWire = {"Host",
                                           "User-Agent",
                                           "Content-Type",
                                           "Accept",
                                           "Accept-Language",
                                           "Accept-Encoding",
                                           "X-Requested-With",
                                           "X-CSRF-Token",
                                           "X-Atmosphere-tracking-id",
                                           "Sec-CH-UA",
                                           "Sec-CH-UA-Mobile",
                                           "Sec-CH-UA-Platform",
                                           "Sec-Fetch-Dest",
                                           "Sec-Fetch-Mode",
                                           "Sec-Fetch-Site",
                                           "Origin",
                                           "Referer",
                                           "Cookie"};

// A body is passed in on purpose and must not be sent. The comparison with kXhrWire also proves
// that no Content-Length goes out, since an extra name would make the lists differ.
TEST(SendRequest, GetAndDeleteCarryTheFullXhrSetAndNoBody) {
    START_SIM(sim, routes_scenario({}));
    const Session session = session_for(sim);
    for (const char* method : {"GET", "DELETE"}) {
        ASSERT_TRUE(send_request(session, method, sim.base_url() + "/api/x", "ignored"));
    }
    // The recorded requests are in the order they were sent, so index 0 is the GET and index 1 the
    // DELETE.
    const auto recorded = sim.requests_to("/api/x");
    ASSERT_EQ(recorded.size(), 2u);
    for (const auto& request : recorded) {
        EXPECT_EQ(header_names(request), kXhrWire) << request.method;
        EXPECT_EQ(request.body, "");
        EXPECT_EQ(request.header("User-Agent"), std::string(kUserAgent));
        EXPECT_EQ(request.header("Accept-Encoding"), "gzip, deflate, br, zstd");
        EXPECT_EQ(request.header("X-CSRF-Token"), std::string(kCsrf));
        EXPECT_EQ(request.header("X-Atmosphere-tracking-id"), std::string(kTracking));
        EXPECT_EQ(request.header("Cookie"), "SESS=cookie-val-a71");
        EXPECT_EQ(request.header("Origin"), sim.base_url());
    }
    EXPECT_EQ(recorded[0].method, "GET");
    EXPECT_EQ(recorded[1].method, "DELETE");
}

TEST(SendRequest, EmptySessionValuesAreSentAsEmptyHeaders) {
    START_SIM(sim, routes_scenario({}));
    // Built by hand so that the token, the tracking id and the jar are all empty.
    Session session{sim.base_url(), "", "", HttpClient(), std::make_shared<CookieJar>()};
    ASSERT_TRUE(send_request(session, "GET", sim.base_url() + "/api/x", ""));
    const auto recorded = sim.requests_to("/api/x");
    ASSERT_EQ(recorded.size(), 1u);
    // The name list is the same as for a full session, so an empty value does not remove its
    // header on the wire.
    EXPECT_EQ(header_names(recorded[0]), kXhrWire);
    for (const char* name : {"X-CSRF-Token", "X-Atmosphere-tracking-id", "Cookie"}) {
        EXPECT_EQ(recorded[0].header(name), "") << name;
    }
}

// The non-ASCII letter shows that the body is neither escaped nor converted on its way out.
TEST(SendRequest, PostAndPutSendTheBodyUnchanged) {
    START_SIM(sim, routes_scenario({}));
    const Session session = session_for(sim);
    ASSERT_TRUE(send_request(session, "POST", sim.base_url() + "/api/p", R"({"a":"é"})"));
    ASSERT_TRUE(send_request(session, "PUT", sim.base_url() + "/api/p", ""));
    const auto recorded = sim.requests_to("/api/p");
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].body, R"({"a":"é"})");
    // An empty PUT still announces its length, whereas GET and DELETE send no such header.
    EXPECT_EQ(recorded[1].header("Content-Length"), "0");
    std::vector<std::string> with_length = kXhrWire;
    with_length.push_back("Content-Length");
    EXPECT_EQ(header_names(recorded[0]), with_length);
}

// A 404 and a 500 come back as values with their status and body, and no error is raised for them.
TEST(SendRequest, ErrorStatusesAreRepliesAndTheirCookiesAreMerged) {
    START_SIM(sim, routes_scenario({
                       {{"path", "/api/missing"},
                        {"status", 404},
                        {"headers", json::array({json::array({"Set-Cookie", "A=1; Path=/"})})},
                        {"body_text", "not here"}},
                       {{"path", "/api/broken"},
                        {"status", 500},
                        {"headers", json::array({json::array({"Set-Cookie", "B=2"})})},
                        {"body", {{"error", "boom"}}}},
                   }));
    // Both requests share this session, so its jar gathers the cookies of both replies next to the
    // one it started with. The session is const, but the jar is reached through a pointer and can
    // still change.
    const Session session = session_for(sim);
    auto missing = send_request(session, "GET", sim.base_url() + "/api/missing", "");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "not here");
    auto broken = send_request(session, "GET", sim.base_url() + "/api/broken", "");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->status, 500);
    EXPECT_EQ(broken->body, R"({"error":"boom"})");
    // The Path attribute of the first cookie is dropped and only its name and value are stored.
    EXPECT_EQ(session.jar->snapshot(),
              (CookieMap{{"SESS", "cookie-val-a71"}, {"A", "1"}, {"B", "2"}}));
    // Reply header names arrive in lower case, in order.
    ASSERT_GE(broken->headers.size(), 2u);
    EXPECT_EQ(broken->headers[0], (HttpHeader{"set-cookie", "B=2"}));
}

// The byte ff cannot occur in UTF-8, so the text is given up as a whole rather than in part, while
// the status stays usable.
TEST(SendRequest, BodyThatIsNotUtf8IsEmptyAndTracedAsEmptyText) {
    START_SIM(sim, routes_scenario({{{"path", "/api/bin"}, {"body_hex", "ff00fe41"}}}));
    test::StderrCapture capture;
    auto reply = send_request(session_for(sim), "GET", sim.base_url() + "/api/bin", "");
    const std::string trace = capture.finish();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "");
    // The content-length of 4 comes from the reply headers and still counts the bytes sent. The
    // newline straight after "text=" proves that the traced text is empty.
    EXPECT_TRUE(contains(trace, "[wire/http-rx] status=200 headers=[content-length=4] text=\n"))
        << trace;
}

// The caller gets the decoded JSON text and does not have to look at the encoding.
TEST(SendRequest, GzipBodiesAreDecoded) {
    START_SIM(sim,
              routes_scenario(
                  {{{"path", "/api/z"}, {"body", {{"hello", "world"}}}, {"encoding", "gzip"}}}));
    auto reply = send_request(session_for(sim), "GET", sim.base_url() + "/api/z", "");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, R"({"hello":"world"})");
}

// Many HTTP clients turn a POST into a GET after a 302. Here the method and body must survive, and
// the route for the new path is declared for POST. The relative Location is resolved against the
// address of the first request, which final_url shows.
TEST(SendRequest, RedirectsKeepMethodAndBodyAndReportTheFinalUrl) {
    START_SIM(sim,
              routes_scenario({
                  {{"path", "/api/old"}, {"status", 302}, {"headers", {{"Location", "/api/new"}}}},
                  {{"path", "/api/new"}, {"method", "POST"}, {"body_text", "moved here"}},
              }));
    auto reply = send_request(session_for(sim), "POST", sim.base_url() + "/api/old", "{\"k\":1}");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "moved here");
    EXPECT_EQ(reply->final_url, sim.base_url() + "/api/new");
    const auto moved = sim.requests_to("/api/new");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].method, "POST");
    EXPECT_EQ(moved[0].body, "{\"k\":1}");
}

// The request carries the session (cookies, CSRF token, tracking id, a login body): a redirect is
// followed only within the origin it was sent to, and nothing at all reaches another one.
TEST(SendRequest, RedirectsLeavingTheOriginAreRefused) {
    // Has to run before the other simulator, because its port is part of the Location values that
    // one is given.
    START_SIM(elsewhere, routes_scenario({}));
    const std::string other_port = elsewhere.base_url() + "/api/collect";
    // Names the host as localhost, while the origin below is written with 127.0.0.1.
    const std::string other_host = "http://localhost:" + std::to_string(elsewhere.port()) + "/c";
    START_SIM(sim,
              routes_scenario({
                  {{"path", "/api/port"}, {"status", 307}, {"headers", {{"Location", other_port}}}},
                  {{"path", "/api/host"}, {"status", 308}, {"headers", {{"Location", other_host}}}},
                  {{"path", "/api/hop"}, {"status", 302}, {"headers", {{"Location", "/api/port"}}}},
              }));
    const std::string origin = "http://127.0.0.1:" + std::to_string(sim.port());
    // Each row pairs the path requested with the address that must be refused. For /api/hop the
    // first redirect stays inside the origin and is followed to /api/port, whose own redirect is
    // then refused, so the error names the second target.
    const std::pair<std::string, std::string> cases[] = {
        {"/api/port", other_port},
        {"/api/host", other_host},
        {"/api/hop", other_port},  // a same-origin hop first changes nothing
    };
    for (const auto& [path, refused] : cases) {
        auto reply = send_request(session_for(sim), "POST", sim.base_url() + path, "{\"k\":1}");
        ASSERT_FALSE(reply) << path;
        EXPECT_EQ(reply.error().description,
                  "refused to follow a redirect to " + refused + " (outside " + origin + ")")
            << path;
    }
    // An error alone would not show that the refusal came in time. The empty list proves that no
    // request was sent to the other server before the error was returned.
    EXPECT_TRUE(elsewhere.requests().empty());
}

// Covers four ways to end without a reply: a redirect that points to itself, a dropped connection,
// an answer that comes too late and a server that cannot be reached.
TEST(SendRequest, MissingRepliesAreTransportErrorsWithoutAReceiveLine) {
    START_SIM(
        sim, routes_scenario({
                 {{"path", "/api/loop"}, {"status", 302}, {"headers", {{"Location", "/api/loop"}}}},
                 {{"path", "/api/drop"}, {"drop", true}},
                 {{"path", "/api/slow"}, {"delay_ms", 3000}, {"body_text", "late"}},
             }));
    HttpClientSettings quick;
    // Well below the 3000 ms delay of /api/slow, so that case runs into the limit without a long
    // wait.
    quick.time_limit = 500ms;
    const Session session = session_for(sim, quick);
    const Session nowhere = unreachable_session();
    const struct {
        // A reference, so both sessions are declared before the array and outlive it.
        const Session& session;
        // Also looked for in the http-tx line, so the trace must show the address exactly as it
        // was passed in.
        std::string url;
        // An empty part matches every description, so those rows only require some text. The part
        // "imed out" leaves out the first letter to match either case.
        std::string description_part;
    } cases[] = {
        {session, sim.base_url() + "/api/loop", "redirect"},
        {session, sim.base_url() + "/api/drop", ""},
        {session, sim.base_url() + "/api/slow", "imed out"},
        {nowhere, nowhere.base_url + "/api/x", ""},
    };
    for (const auto& c : cases) {
        test::StderrCapture capture;
        auto reply = send_request(c.session, "GET", c.url, "");
        const std::string trace = capture.finish();
        ASSERT_FALSE(reply) << c.url;
        EXPECT_FALSE(reply.error().description.empty());
        EXPECT_TRUE(contains(reply.error().description, c.description_part))
            << reply.error().description;
        // The send line is written although the request fails, and the missing receive line is
        // what marks the failure in a trace.
        EXPECT_TRUE(contains(trace, "[wire/http-tx] method=GET url=" + c.url)) << trace;
        EXPECT_FALSE(contains(trace, "[wire/http-rx]")) << trace;
    }
    // None of the failed calls added or removed a cookie.
    EXPECT_EQ(session.jar->snapshot(), (CookieMap{{"SESS", "cookie-val-a71"}}));
}

// The 5000 characters exceed the limit of 4096, and the body is then dropped entirely, not cut at
// the limit. The status is kept, so an empty body alone does not prove that the server sent
// nothing.
TEST(SendRequest, BodyOverTheLimitIsEmptyButTheReplyStands) {
    START_SIM(
        sim, routes_scenario(
                 {{{"path", "/api/big"}, {"status", 201}, {"body_text", std::string(5000, 'x')}}}));
    HttpClientSettings small;
    small.body_limit = 4096;
    auto reply = send_request(session_for(sim, small), "GET", sim.base_url() + "/api/big", "");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 201);
    EXPECT_EQ(reply->body, "");
}

// The shipped bound, counted after decoding: a small gzip body that inflates past 10 MiB is
// refused like a large plain one, one of exactly 10 MiB is read whole.
TEST(SendRequest, BodiesAreReadUpToTenMebibytesAfterDecoding) {
    // Repeated letters compress very well, so both replies are small on the wire and only the
    // decoded size can tell them apart. They differ by a single byte, which fixes the limit as
    // inclusive.
    START_SIM(sim, routes_scenario({{{"path", "/api/full"},
                                     {"body_text", std::string(kReplyBodyLimit, 'a')},
                                     {"encoding", "gzip"}},
                                    {{"path", "/api/over"},
                                     {"status", 500},
                                     {"body_text", std::string(kReplyBodyLimit + 1, 'b')},
                                     {"encoding", "gzip"}}}));
    const Session session = session_for(sim);
    auto full = send_request(session, "GET", sim.base_url() + "/api/full", "");
    auto over = send_request(session, "GET", sim.base_url() + "/api/over", "");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->body.size(), kReplyBodyLimit);
    ASSERT_TRUE(over);
    // The scripted status of 500 still comes through, although the body was refused.
    EXPECT_EQ(over->status, 500);
    EXPECT_EQ(over->body, "");
}

// The values to hide come from different places: one cookie is already in the jar, one first
// appears in this reply, and the token travels in a request header, the request body and the reply
// body.
TEST(SendRequest, TraceMasksCookiesAndTheCsrfTokenEverywhere) {
    START_SIM(sim, routes_scenario({{{"path", "/api/echo"},
                                     {"headers", {{"Set-Cookie", "NEW=cookie-val-c93"}}},
                                     {"body", {{"token", kCsrf}}}}}));
    test::StderrCapture capture;
    auto reply = send_request(session_for(sim), "POST", sim.base_url() + "/api/echo",
                              std::string(R"({"echo":")") + std::string(kCsrf) + "\"}");
    const std::string trace = capture.finish();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(contains(reply->body, kCsrf));  // the caller still gets the real reply
    // Searches the whole capture, so a value left readable in either trace line fails the test.
    for (std::string_view secret :
         {std::string_view("cookie-val-a71"), std::string_view("cookie-val-c93"), kCsrf}) {
        EXPECT_FALSE(contains(trace, secret)) << secret << "\n" << trace;
    }
    // Only the values are replaced and the header names stay readable. Sent names keep their case,
    // while the received set-cookie is in lower case.
    EXPECT_TRUE(contains(trace, "Cookie=" + std::string(kRedacted)));
    EXPECT_TRUE(contains(trace, "X-CSRF-Token=" + std::string(kRedacted)));
    EXPECT_TRUE(contains(trace, "set-cookie=" + std::string(kRedacted)));
}

}  // namespace
}  // namespace corvdesk::dxtrade
