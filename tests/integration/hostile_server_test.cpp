// The real program against a back end that misbehaves on purpose: redirects that would carry the
// session elsewhere, a refused switch to a live account, and text meant for the terminal or for
// header injection. Whatever happens, no output line shows the password, the CSRF token or a raw
// escape character.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "integration/cli_runner.hpp"
#include "integration/sim_scenarios.hpp"
#include "support/tls_page_server.hpp"

namespace corvdesk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct HostileCase {
    const char* name;
    // The scenario of the back end; `elsewhere` is the second listener's root.
    std::function<json(const std::string& elsewhere)> scenario;
    CliSetup setup;
    std::vector<std::string> args;
    int status;
    // Standard error holds this, with {base} for the back end's root and {elsewhere} for the
    // second listener's.
    std::string err_part;
    std::function<void(const SimProcess& sim, const ProcessResult& run)> check = nullptr;
    // The login page comes from a TLS server answering with this reply ({elsewhere} filled in)
    // instead of from the simulator.
    std::optional<std::string> tls_page_reply = std::nullopt;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

std::string filled(std::string text, const std::string& base, const std::string& elsewhere) {
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{base}", base}, {"{elsewhere}", elsewhere}}) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

json with_routes(json s, std::vector<json> routes) {
    s["http"] = {{"routes", std::move(routes)}};
    return s;
}

json base_scenario() {
    return scenario({frame({paper_accounts("A1"), destinations_envelope({"LOCA"})})});
}

json login_reply(int status, std::string body_text) {
    return {{"method", "POST"},
            {"path", "/api/auth/login"},
            {"status", status},
            {"body_text", std::move(body_text)}};
}

// What the program asked for: each request's method, path, query and body, and each text it sent
// on the stream.
std::vector<std::string> everything_asked(const SimProcess& sim) {
    std::vector<std::string> asked;
    for (const RecordedRequest& r : sim.requests()) {
        asked.push_back(r.method + " " + r.path + "?" + r.query + " " + r.body);
    }
    for (const json& line : sim.record_lines()) {
        if (line.value("kind", "") == "ws-rx") asked.push_back(line.value("payload", ""));
    }
    return asked;
}

class HostileServer : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileServer, NothingLeavesTheOriginOrReachesTheTerminalRaw) {
    const HostileCase& c = GetParam();
    SimProcess elsewhere(scenario({}));
    ASSERT_TRUE(elsewhere.ok()) << elsewhere.error();
    SimProcess sim(c.scenario(elsewhere.base_url()));
    ASSERT_TRUE(sim.ok()) << sim.error();

    CliSetup setup = c.setup;
    std::optional<TlsPageServer> tls;
    if (c.tls_page_reply) {
        tls.emplace(filled(*c.tls_page_reply, "", elsewhere.base_url()));
        ASSERT_TRUE(tls->ok()) << tls->error();
        setup.base_url = "https://localhost:" + std::to_string(tls->port()) + "/page";
        setup.env.emplace_back("SSL_CERT_FILE", tls->cert_file());
    }
    const std::string base = setup.base_url.value_or(sim.base_url());

    ProcessResult run = run_cli(sim, c.args, setup);

    EXPECT_EQ(run.exit_code, c.status) << run.err;
    EXPECT_THAT(run.err, HasSubstr(filled(c.err_part, base, elsewhere.base_url())));
    EXPECT_THAT(elsewhere.requests(), IsEmpty());
    expect_no_secrets(run);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    if (c.check) c.check(sim, run);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileServer,
    ::testing::Values(
        HostileCase{"LoginRedirectedToAnotherPort",
                    [](const std::string& elsewhere) {
                        return with_routes(base_scenario(),
                                           {{{"method", "POST"},
                                             {"path", "/api/auth/login"},
                                             {"status", 307},
                                             {"headers", {{"Location", elsewhere + "/steal"}}}}});
                    },
                    {},
                    {"positions"},
                    1,
                    "Connection failed: HTTP error: refused to follow a redirect to "
                    "{elsewhere}/steal (outside {base})\n"},
        HostileCase{
            "HttpsLoginPageRedirectedToHttp",
            [](const std::string&) { return base_scenario(); },
            {},
            {"positions"},
            1,
            "Connection failed: HTTP error: refused to follow a redirect to "
            "{elsewhere}/page (outside https://localhost:",
            nullptr,
            "HTTP/1.0 302 Found\r\nLocation: {elsewhere}/page\r\nContent-Length: 0\r\n\r\n"},
        HostileCase{
            "RefusedSwitchToALiveTarget",
            [](const std::string&) {
                return with_routes(scenario({frame({accounts_envelope(account("PAPER-1", true),
                                                                      {account("PAPER-1", true),
                                                                       account("LIVE-9", false)}),
                                                    destinations_envelope({"LOCA"})})}),
                                   {{{"method", "POST"},
                                     {"path", "/api/accounts/switch"},
                                     {"query", {{"accountId", "LIVE-9"}}},
                                     {"status", 403},
                                     {"body_text", "live trading not permitted"}}});
            },
            with_target("LIVE-9"),
            {"locate", "request", "XYZ", "100"},
            0,
            "[connect] WARNING: switch to account LIVE-9 refused; staying on account PAPER-1\n",
            [](const SimProcess& sim, const ProcessResult& run) {
                // Only the refused request itself names the live account.
                std::vector<std::string> naming_live;
                for (const std::string& asked : everything_asked(sim)) {
                    if (asked.find("LIVE-9") != std::string::npos) naming_live.push_back(asked);
                }
                EXPECT_THAT(naming_live,
                            ElementsAre("POST /api/accounts/switch?accountId=LIVE-9 "));
                auto issued = sim.requests_to("/api/shortlocate/issue");
                ASSERT_EQ(issued.size(), 1u);
                EXPECT_THAT(issued[0].query, HasSubstr("accountId=PAPER-1&"));
                EXPECT_THAT(run.out, HasSubstr("=== Short Locate Result ===\n"));
            }},
        HostileCase{"EscapeSequencesInAnErrorBody",
                    [](const std::string&) {
                        return with_routes(base_scenario(),
                                           {login_reply(401,
                                                        "\x1b]0;owned\x07\x1b[2J\r\ndenied \xc2\x9b"
                                                        "31m")});
                    },
                    {},
                    {"positions"},
                    1,
                    "Connection failed: HTTP error: HTTP 401 from {base}/api/auth/login: "
                    "\\x1b]0;owned\\x07\\x1b[2J\\r\\ndenied \\u009b31m\n"},
        HostileCase{"LoginReplyEchoingThePassword",
                    [](const std::string&) {
                        json echo = {{"loginInfoTO", {{"successful", false}}},
                                     {"request", {{"username", kUser}, {"password", kPassword}}}};
                        return with_routes(base_scenario(), {login_reply(200, echo.dump())});
                    },
                    {},
                    {"positions"},
                    1,
                    "    \"password\": \"<redacted>\",\n"},
        HostileCase{"ForbiddenLoginPageQuotingTheToken",
                    [](const std::string&) {
                        json s = base_scenario();
                        s["login"]["page"] = {
                            {"status", 403},
                            {"body_text", std::string("<meta name=\"csrf\" content=\"") +
                                              kCsrfToken + "\">\n<p>forbidden</p>"}};
                        return s;
                    },
                    {},
                    {"positions"},
                    1,
                    "Connection failed: HTTP error: HTTP 403 from {base}/: <meta name=\"csrf\" "
                    "content=\"<redacted>\">\\n<p>forbidden</p>\n"},
        HostileCase{"LineBreakInTheCsrfToken",
                    [](const std::string&) {
                        json s = base_scenario();
                        s["login"]["csrf_token"] = "tok-2291\r\nX-Injected: yes";
                        return s;
                    },
                    {},
                    {"positions"},
                    1,
                    "Connection failed: login failed: the login page's CSRF token holds control "
                    "characters; it cannot be sent as a header\n",
                    [](const SimProcess& sim, const ProcessResult& run) {
                        EXPECT_EQ(sim.requests().size(), 1u);  // the login page, nothing after
                        EXPECT_EQ(run.err.find("tok-2291"), std::string::npos) << run.err;
                    }},
        HostileCase{"OversizedErrorBody",
                    [](const std::string&) {
                        return with_routes(base_scenario(),
                                           {login_reply(500, std::string(9'000'000, 'x'))});
                    },
                    {},
                    {"positions"},
                    1,
                    "Connection failed: HTTP error: HTTP 500 from {base}/api/auth/login: " +
                        std::string(4096, 'x') + "... (9000000 bytes in all)\n"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvdesk::test
