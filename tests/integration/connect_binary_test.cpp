// The connect sequence seen from outside: the real program against the simulator, with the
// account settings a user would write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "integration/cli_runner.hpp"
#include "integration/sim_scenarios.hpp"

namespace corvdesk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The text messages the program sent on its streams, in the order the simulator recorded them;
// "ws-rx" is seen from the simulator's side. The opcode test keeps out control frames such as the
// Close sent on an account switch. Records without these fields fall back to "" and are skipped.
std::vector<std::string> client_texts(const SimProcess& sim) {
    std::vector<std::string> texts;
    for (const json& line : sim.record_lines()) {
        if (line.value("kind", "") == "ws-rx" && line.value("opcode", "") == "Text") {
            texts.push_back(line.value("payload", ""));
        }
    }
    return texts;
}

// The exact message that saves a default stock route. For A1 and SMART it is
// {"body":{"settings":{"DEFAULT_ORDER_ROUTE_A1 STOCK":"SMART"}},"type":"SAVE_USER_SETTINGS"}. It
// is compared as text, so the key order and the absence of blanks count too.
std::string save_route_text(const std::string& account, const std::string& route) {
    return R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_)" + account + R"( STOCK":")" + route +
           R"("}},"type":"SAVE_USER_SETTINGS"})";
}

// One row of the table: what the simulator plays, how the program is set up and called, and what
// must come out. The fields are filled by position, so a new one belongs at the end or has to be
// added to every row.
struct ConnectCase {
    const char* name;
    // Holds the frames of the stream and any overrides of the simulator's own answers; the same
    // one serves both transports.
    json scenario;
    CliSetup setup;
    std::vector<std::string> args;
    int status;
    // Compared whole, so an empty string means the run may print nothing on standard output.
    std::string out;
    std::vector<std::string> connect_lines;  // the direct "[connect] " lines, in order
    // What only this case has to check, run after the common checks; null when there is nothing
    // more.
    std::function<void(const SimProcess&, const ProcessResult&)> check;
};

// GoogleTest finds this by the argument's type and prints the name in its messages. Without it a
// failing case would be shown as a dump of the object's bytes.
void PrintTo(const ConnectCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case over http/ws and over https/wss.
class Connect : public ::testing::TestWithParam<std::tuple<ConnectCase, SimTransport>> {};

// The lines a case expects, as the transport words them: over TLS a stream cut without TLS's
// own closing message reads as a truncated stream rather than an end of file.
std::vector<std::string> as_worded_over(SimTransport transport, std::vector<std::string> lines) {
    // Plain runs keep the wording as the table has it; the table is written for them.
    if (transport != SimTransport::Tls) return lines;
    const std::string eof = "Io/UnexpectedEof: End of file";
    for (auto& line : lines) {
        // Only the matching part changes, so "(read error Io/UnexpectedEof: End of file);
        // accounts" becomes "(read error Io/UnexpectedEof: stream truncated); accounts". Lines
        // without it pass through untouched.
        if (const auto at = line.find(eof); at != std::string::npos) {
            line.replace(at, eof.size(), "Io/UnexpectedEof: stream truncated");
        }
    }
    return lines;
}

TEST_P(Connect, RunsTheSequenceForTheConfiguredAccount) {
    // The parameter pairs a row with a transport, and the simulator has to be started for that
    // transport before the program can be pointed at it.
    const auto& [c, transport] = GetParam();
    SimProcess sim(c.scenario, transport);
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, c.args, c.setup);

    EXPECT_EQ(run.exit_code, c.status) << run.err;
    // Exact on purpose: a trace line straying onto standard output would fail here.
    EXPECT_EQ(run.out, c.out);
    // The whole list has to match, so a row with an empty list requires that the run writes no
    // "[connect] " line at all. Other trace lines may stand in between, because they are filtered
    // out first.
    EXPECT_THAT(lines_starting_with(run.err, "[connect] "),
                ElementsAreArray(as_worded_over(transport, c.connect_lines)))
        << run.err;
    expect_no_secrets(run);
    // Some rows, such as the one for an account code with a bar in it, have no further check.
    if (c.check) c.check(sim, run);
}

// The end shared by the three refusals, newline included, since they are matched with ends_with.
// It is a std::string so that a literal can be joined to it with +.
const std::string kGuardTail = ". Set allow_live = true to trade on live accounts.\n";

// Combine runs every row over both transports, so a row added here gives two tests and its
// expectations have to hold for both.
INSTANTIATE_TEST_SUITE_P(
    Cases, Connect,
    ::testing::Combine(
        ::testing::Values(
            ConnectCase{
                "NoTargetAccount",
                scenario({frame({paper_accounts("A1"), destinations_envelope({"LOCA", "LOCB"})})}),
                {},
                {"locate", "destinations"},
                0,
                "=== Short Locate Destinations ===\n  LOCA\n  LOCB\n",
                {},
                [](const SimProcess& sim, const ProcessResult&) {
                    // Without a configured account the program stays on the one it finds: no
                    // switch, a single stream, and no default route saved.
                    EXPECT_THAT(sim.requests_to("/api/accounts/switch"), IsEmpty());
                    EXPECT_EQ(sim.requests_to("/client/connector").size(), 1u);
                    EXPECT_THAT(client_texts(sim), IsEmpty());
                }},
            ConnectCase{
                "TargetIsTheCurrentAccount",
                scenario({frame({paper_accounts("A1"), destinations_envelope({"LOCA"})})}),
                with_target("A1"),
                {"locate", "destinations"},
                0,
                "=== Short Locate Destinations ===\n  LOCA\n",
                {R"([connect] Account switch: target=A1, current=Some("A1"), needs_new_ws=false)",
                 "[connect] Pre-drain short locate: 1 destinations, 0 requests",
                 "[connect] Post-drain short locate: 1 destinations, 0 requests",
                 "[connect] Final short locate: 1 destinations, 0 requests"},
                [](const SimProcess& sim, const ProcessResult&) {
                    // The switch is requested even though A1 is already current.
                    auto switches = sim.requests_to("/api/accounts/switch");
                    // Stops this check before the element is read when there is no such request.
                    ASSERT_EQ(switches.size(), 1u);
                    EXPECT_EQ(switches[0].query, "accountId=A1");
                    // The switch must carry the token handed out for the session, not just the
                    // cookies.
                    EXPECT_EQ(switches[0].header("X-CSRF-Token"), kCsrfToken);
                    // One stream only: with the target already current there is no reason to open
                    // a second, which is the needs_new_ws=false of the trace.
                    EXPECT_EQ(sim.requests_to("/client/connector").size(), 1u);
                    // The stream named no route for A1, so SMART is what gets saved, and only
                    // once.
                    EXPECT_THAT(client_texts(sim), ElementsAre(save_route_text("A1", "SMART")));
                }},
            ConnectCase{
                "TargetDiffersReopensTheStreamKeepingLocateLists",
                scenario({frame({paper_accounts("A1"), destinations_envelope({"LOCA"}),
                                 envelope("SHORT_LOCATE_ORDER",
                                          json::array({{{"orderId", 42},
                                                        {"symbol", "XYZ"},
                                                        {"requestedQuantity", 100},
                                                        {"state", "PRICE_INQUIRED"},
                                                        {"provider", "LOCA"}}}))})},
                         {{"per_account",
                           {{"A2",
                             {{"frames",
                               {frame({paper_accounts("A2"),
                                       routes_envelope({{"A2", {{"STOCK", "ARCA"}}}})})}}}}}}}),
                with_target("A2"),
                {"locate", "list"},
                0,
                "ID           Symbol     ReqQty     Status     AvailQty   Rate/Share  TotalCost\n" +
                    std::string(76, '-') +
                    "\n42           XYZ           100    Pending           --           --         "
                    "--\n",
                {R"([connect] Account switch: target=A2, current=Some("A1"), needs_new_ws=true)",
                 "[connect] Pre-drain short locate: 1 destinations, 1 requests",
                 "[connect] Post-drain short locate: 1 destinations, 1 requests",
                 "[connect] Saved 1 destinations and 1 locates before new WS",
                 "[connect] New WS handshake: 0 destinations, 0 requests",
                 "[connect] Final short locate: 1 destinations, 1 requests"},
                [](const SimProcess& sim, const ProcessResult& run) {
                    // The second stream is the one for A2, and its frame holds neither
                    // destinations nor locates. LOCA and order 42 can appear in the table only
                    // because they were saved from the first stream and put back: the trace goes
                    // from 1 and 1 to 0 and 0, then to 1 and 1 again.
                    EXPECT_EQ(sim.requests_to("/client/connector").size(), 2u);
                    // The program closes the old stream itself and records why, which tells this
                    // apart from a stream that broke.
                    EXPECT_THAT(run.err,
                                HasSubstr("[wire/ws-tx] opcode=Close len=0 local_initiated "
                                          "reason=account_switch\n"));
                    // Here the stream names ARCA as the stock route of A2, so that is saved
                    // instead of SMART. Nothing may be saved for A1, the account being left.
                    EXPECT_THAT(client_texts(sim), ElementsAre(save_route_text("A2", "ARCA")));
                }},
            ConnectCase{"LiveAccountRefused",
                        scenario({frame({accounts_envelope(account("A1", false),
                                                           {account("A1", false)})})}),
                        {},
                        {"locate", "destinations"},
                        1,
                        "",
                        {},
                        [](const SimProcess&, const ProcessResult& run) {
                            // The account says outright that it is not a paper account. The
                            // refusal has to be the last thing written, and with the empty output
                            // it shows that the command itself never ran.
                            EXPECT_TRUE(run.err.ends_with(
                                "Connection failed: live account guard: account A1 is not a paper "
                                "account (paperMoney=Some(false))" +
                                kGuardTail))
                                << run.err;
                        }},
            ConnectCase{"AccountWithoutPaperFlagRefused",
                        scenario({frame({accounts_envelope(account("A1", std::nullopt),
                                                           {account("A1", std::nullopt)})})}),
                        {},
                        {"locate", "destinations"},
                        1,
                        "",
                        {},
                        [](const SimProcess&, const ProcessResult& run) {
                            // A missing flag counts as not paper: the guard needs a clear true and
                            // does not assume one. The message tells None from Some(false), so the
                            // user can see which it was.
                            EXPECT_TRUE(
                                run.err.ends_with("Connection failed: live account guard: "
                                                  "account A1 is not a paper account "
                                                  "(paperMoney=None)" +
                                                  kGuardTail))
                                << run.err;
                        }},
            ConnectCase{"NoCurrentAccountRefused",
                        scenario({frame({accounts_envelope(std::nullopt, {account("A1", true)})})}),
                        {},
                        {"locate", "destinations"},
                        1,
                        "",
                        {},
                        [](const SimProcess&, const ProcessResult& run) {
                            // The list does hold a paper account, A1, but none is current. The
                            // guard judges the current account and does not fall back on the list,
                            // so it names "unknown" and refuses.
                            EXPECT_TRUE(
                                run.err.ends_with("Connection failed: live account guard: "
                                                  "account unknown is not a paper account "
                                                  "(paperMoney=None)" +
                                                  kGuardTail))
                                << run.err;
                        }},
            ConnectCase{"BackEndServedUnderAPathPrefix",
                        [] {
                            // Built in a lambda called on the spot, because the prefix has to be
                            // added to a finished scenario. It must equal the one given to
                            // under_path: one moves the simulator's paths, the other the address
                            // the program is given.
                            json s = scenario({frame({paper_accounts("A1")})});
                            s["base_path"] = "/dx";
                            return s;
                        }(),
                        under_path("/dx"),
                        {"locate", "accept", "P1"},
                        0,
                        "Locate P1 accepted.\n",
                        {},
                        [](const SimProcess& sim, const ProcessResult& run) {
                            // The stream request asks for what its trace line shows, prefix
                            // included.
                            EXPECT_EQ(sim.requests_to("/dx/client/connector").size(), 1u);
                            // The scheme follows the transport, ws or wss. The text stops at the
                            // question mark, so the parameters after it are left open.
                            EXPECT_THAT(run.err,
                                        HasSubstr(std::string("[wire/ws-handshake-tx] url=") +
                                                  (sim.tls() ? "wss" : "ws") +
                                                  "://127.0.0.1:" + std::to_string(sim.port()) +
                                                  "/dx/client/connector?"));
                            // A command sent after the connect has to keep the prefix as well.
                            auto accepts = sim.requests_to("/dx/api/shortlocate/accept");
                            ASSERT_EQ(accepts.size(), 1u);
                            EXPECT_EQ(accepts[0].query, "accountId=A1&shortLocateOrderId=P1");
                            // Goes through all recorded requests, login included, so a single
                            // address built without the prefix fails and is named in the message.
                            for (const RecordedRequest& r : sim.requests()) {
                                EXPECT_TRUE(r.path.starts_with("/dx")) << r.path;
                            }
                        }},
            ConnectCase{
                "BarInsideAnAccountCode",
                scenario({frame(
                    {accounts_envelope(
                         json{{"id", "A1"}, {"accountCode", "A|B"}, {"paperMoney", true}},
                         {json{{"id", "A1"}, {"accountCode", "A|B"}, {"paperMoney", true}}}),
                     envelope("ACCOUNT_METRICS", {{"allMetrics", {{"equity", 1000}}}}, "A1")})}),
                {},
                {"accounts"},
                0,
                "=== Accounts ===\n  A1 (A|B) - Paper  *\n",
                {},
                nullptr},
            ConnectCase{
                "AllowLiveSkipsTheGuard",
                scenario({frame({accounts_envelope(std::nullopt, {account("A1", false)})})}),
                live_allowed(),
                {"locate", "destinations"},
                0,
                "No short locate destinations available.\n",
                {},
                nullptr},
            ConnectCase{
                "ExistingRouteSettingSendsNothing",
                scenario(
                    {frame({paper_accounts("A1"),
                            user_settings_envelope({{"DEFAULT_ORDER_ROUTE_A1 STOCK", "NSDQ"}})})}),
                with_target("A1"),
                {"locate", "destinations"},
                0,
                "No short locate destinations available.\n",
                {R"([connect] Account switch: target=A1, current=Some("A1"), needs_new_ws=false)",
                 "[connect] Pre-drain short locate: 0 destinations, 0 requests",
                 "[connect] Post-drain short locate: 0 destinations, 0 requests",
                 "[connect] Final short locate: 0 destinations, 0 requests"},
                [](const SimProcess& sim, const ProcessResult&) {
                    // A1 already has a route, NSDQ, in its settings. The user's choice must not be
                    // overwritten by either way of saving: no message on the stream and no REST
                    // request.
                    EXPECT_THAT(client_texts(sim), IsEmpty());
                    EXPECT_THAT(sim.requests_to("/api/users/settings"), IsEmpty());
                }},
            ConnectCase{
                "ClosedStreamFallsBackToRestAndWarns",
                [] {
                    // The account list arrives, then the stream is cut 100 ms later, while the
                    // program is still collecting. It has enough to go on, but must warn that the
                    // data may be incomplete.
                    json s = scenario(
                        {frame({paper_accounts("A1")}), {{"after_ms", 100}, {"drop", true}}});
                    // The fallback is made to fail as well. A route that cannot be saved is only
                    // worth a warning, in which the status and the body text must appear; the
                    // command still runs and ends with status 0.
                    s["http"] = {{"routes",
                                  {{{"method", "PUT"},
                                    {"path", "/api/users/settings"},
                                    {"status", 500},
                                    {"body_text", "settings store down"}}}}};
                    return s;
                }(),
                with_target("A1"),
                {"locate", "destinations"},
                0,
                "No short locate destinations available.\n",
                {"[connect] WARNING: the stream ended during the initial collection (read error "
                 "Io/UnexpectedEof: End of file); accounts, positions and orders may be incomplete",
                 R"([connect] Account switch: target=A1, current=Some("A1"), needs_new_ws=false)",
                 "[connect] Pre-drain short locate: 0 destinations, 0 requests",
                 "[connect] Post-drain short locate: 0 destinations, 0 requests",
                 "[connect] Final short locate: 0 destinations, 0 requests",
                 "[connect] WARNING: userSettings REST 500 settings store down"},
                [](const SimProcess& sim, const ProcessResult&) {
                    // With the stream gone the setting goes out over REST instead. Exactly one
                    // request is expected, so the 500 is not retried.
                    auto puts = sim.requests_to("/api/users/settings");
                    ASSERT_EQ(puts.size(), 1u);
                    // The same settings object as in the stream message, but without the "body"
                    // and "type" around it.
                    EXPECT_EQ(puts[0].body,
                              R"({"settings":{"DEFAULT_ORDER_ROUTE_A1 STOCK":"SMART"}})");
                    EXPECT_EQ(puts[0].header("X-CSRF-Token"), kCsrfToken);
                }}),
        kTransports),
    [](const auto& info) {
        // Gives names made of the case and the transport. GoogleTest needs them to be unique and
        // free of blanks and punctuation, so a new row's name has to keep to that.
        return std::string(std::get<0>(info.param).name) + transport_name(std::get<1>(info.param));
    });

}  // namespace
}  // namespace corvdesk::test
