// The real program against brokers that fail the way networks and servers do. DXtrade: a page
// that never comes, a connection gone during the upgrade, frames cut short, oversized or not
// UTF-8, a stream that stalls, REST calls that all fail. TWS: a connection closed or left silent
// in the handshake, a request left half answered, a truncated message, an absurd length prefix.
// Each run ends by itself with a clear message and its status, within the program's own
// deadlines, and shows no secret.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "ibkr/ibkr_sim.hpp"
#include "integration/cli_runner.hpp"
#include "integration/sim_scenarios.hpp"

namespace corvdesk::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The connect burst: an account, a locate destination.
json burst() {
    // The destination matters to the locate cases: their requests name none, so the program has to
    // take LOCA from this burst.
    return frame({paper_accounts("A1"), destinations_envelope({"LOCA"})});
}

// The first tag is quoted in the expected message of the case where every call fails, so the page
// has to keep starting with it.
constexpr const char* kHtml500 =
    "<!DOCTYPE html><html><head><title>500 Internal Server Error</title></head>"
    "<body><h1>Internal Server Error</h1></body></html>";

// Turns a matcher into a failing route: the caller says which paths it covers, and the status,
// header and body are set here, replacing any the caller gave.
json html_500_route(json route) {
    route["status"] = 500;
    route["headers"] = {{"Content-Type", "text/html"}};
    route["body_text"] = kHtml500;
    return route;
}

// Sets the whole "http" section, so routes already in the scenario are replaced, not extended.
json with_routes(json s, std::vector<json> routes) {
    s["http"] = {{"routes", std::move(routes)}};
    return s;
}

// One fault and what the program must make of it. The status is the exit code, and the argument
// list is what follows the program's name on the command line.
struct FaultCase {
    const char* name;
    // A function rather than a value, so the JSON is built when its test runs and not when the
    // cases are listed.
    std::function<json()> scenario;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> err_parts;  // standard error holds each, {base} for the root
    std::string out = "";                // standard output starts with this
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of a dump of the object's bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

// Fills in the simulator's address, which is known only once it runs and so cannot stand in the
// case table. The 6 is the length of "{base}". Each search starts again from the front, so the
// address must not contain the placeholder itself, or the loop would not end.
std::string with_base(std::string text, const std::string& base) {
    for (auto at = text.find("{base}"); at != std::string::npos; at = text.find("{base}")) {
        text.replace(at, 6, base);
    }
    return text;
}

class DxtradeFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DxtradeFaults, EndWithAClearMessageAndTheirStatus) {
    const FaultCase& c = GetParam();
    SimProcess sim(c.scenario());
    ASSERT_TRUE(sim.ok()) << sim.error();

    const ProcessResult run = run_cli(sim, c.args);

    // A crash shows up as a signal, so it is checked apart from the exit code: a program that was
    // killed has not ended by itself, whatever it printed before.
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exit_code, c.status) << run.err;
    for (const std::string& part : c.err_parts) {
        // Each part may stand anywhere in standard error. Their order is not checked, and neither
        // are other lines around them.
        EXPECT_THAT(run.err, HasSubstr(with_base(part, sim.base_url()))) << run.err;
    }
    // Just the beginning is compared, so a case can pin the head of a report and leave the rest
    // open.
    EXPECT_TRUE(run.out.starts_with(c.out)) << run.out;
    expect_no_secrets(run);
}

// A complete quote for 100 shares that arrives 200 ms after the request. Its id is what the case
// looks for in the printed result, which shows that the reply was read to the end despite its
// size.
json quote_reply(int padding_bytes) {
    json reply = {{"after_ms", 200},
                  {"type", "SHORT_LOCATE_QUOTE"},
                  {"body",
                   {{"id", "Q-20MB"},
                    {"status", "QUOTED"},
                    {"requestedQuantity", 100},
                    {"availableQuantity", 100},
                    {"ratePerShare", 0.02}}}};
    if (padding_bytes > 0) reply["padding_bytes"] = padding_bytes;
    return reply;
}

// The exit code depends on where the fault strikes. A failed login or upgrade gives 1, and so does
// a failed REST call of the command. Once the stream is open, its breaking off, stalling or
// sending garbage gives 0 with a message, because the command still reports what it has.
INSTANTIATE_TEST_SUITE_P(
    Cases, DxtradeFaults,
    ::testing::Values(
        FaultCase{"LoginPageNeverAnswers",
                  [] {
                      // The delay of 100 s has to exceed the client's own time limit for the page,
                      // so that the run ends by that limit and not by the late answer.
                      json s = scenario({burst()});
                      s["login"]["page"] = {{"delay_ms", 100'000}, {"body_text", "late"}};
                      return s;
                  },
                  {"status"},
                  1,
                  {"Connection failed: HTTP error: "}},
        FaultCase{"ClosedDuringTheWebSocketHandshake",
                  [] {
                      // The login still works and the connection goes only at the upgrade, which
                      // is why the message speaks of a WebSocket error and not of an HTTP error as
                      // in the case above.
                      return scenario({burst()}, {{"drop_upgrade", true}});
                  },
                  {"status"},
                  1,
                  {"Connection failed: WebSocket error: "}},
        FaultCase{"FrameCutInTheMiddleOfTheBurst",
                  [] {
                      // The account arrives whole in the first frame. The second breaks off after
                      // 1000 of its 3000 characters, so the read fails during the collection, yet
                      // the status can still be shown from the first.
                      return scenario({frame({paper_accounts("A1")}),
                                       {{"after_ms", 200},
                                        {"cut_frame", std::string(3000, 'q')},
                                        {"cut_after", 1000}}});
                  },
                  {"status"},
                  0,
                  {"[connect] WARNING: the stream ended during the initial collection (read "
                   "error Io/"}},
        FaultCase{"TwentyMegabyteFrameInTheBurst",
                  [] {
                      // The padding sits in the same frame as the destinations, so LOCA can be
                      // printed only if the whole 20 MB message was accepted and parsed. That is
                      // well below the 64 MiB limit, which is 67,108,864 bytes.
                      json accounts = paper_accounts("A1");
                      accounts["padding_bytes"] = 20'000'000;
                      return scenario({frame({accounts, destinations_envelope({"LOCA"})})});
                  },
                  {"locate", "destinations"},
                  0,
                  {},
                  "=== Short Locate Destinations ===\n  LOCA\n"},
        FaultCase{"FrameOverTheMessageLimitInTheBurst",
                  // The head claims one byte over the 64 MiB limit and a little of the text
                  // follows: the client refuses at the head, whatever the server would send.
                  // (A real 64 MiB message is in the stream thread's tests; here its sending
                  // time would race the collection's 3 s window on a loaded machine.)
                  [] {
                      // The good burst comes first, so the destinations are already known when the
                      // oversized frame arrives and are still printed. The announced length is
                      // 67,108,865 bytes. The stall keeps the connection open, so the expected
                      // Capacity error comes from the length and not from a close.
                      return scenario({burst(),
                                       {{"after_ms", 100},
                                        {"cut_frame", std::string(3000, 'q')},
                                        {"announce_bytes", 64 * 1024 * 1024 + 1},
                                        {"stall", true}}});
                  },
                  {"locate", "destinations"},
                  0,
                  {"[connect] WARNING: the stream ended during the initial collection (read "
                   "error Capacity: "},
                  "=== Short Locate Destinations ===\n  LOCA\n"},
        FaultCase{"TwentyMegabyteFrameCarryingTheQuote",
                  [] {
                      // The same size as in the burst case, but now the message reaches the stream
                      // thread while the command waits, which is a different reader from the
                      // connect's collection.
                      return scenario({burst()}, {{"locate_reply", quote_reply(20'000'000)}});
                  },
                  {"locate", "request", "XYZ", "100"},
                  0,
                  {"Waiting for quote (up to 30s)...\n"},
                  "=== Short Locate Result ===\nID:          Q-20MB\nSymbol:      XYZ\n"},
        // The faults below come in answer to the locate request, so they hit the stream thread
        // while the command waits, however slowly the connect ran.
        FaultCase{"InvalidUtf8WhereTheQuoteWasDue",
                  [] {
                      // In UTF-8 the byte c3 opens a two-byte sequence, and 28 cannot continue
                      // one. The client has to give up the stream, so the command ends with the
                      // disconnect message and not with the time-out.
                      return scenario({burst()}, {{"locate_reply", {{"raw_hex", "c328"}}}});
                  },
                  {"locate", "request", "XYZ", "100"},
                  0,
                  {"Waiting for quote (up to 30s)...\n", "WS disconnected.\n"}},
        FaultCase{"StreamStalledInTheMiddleOfAFrame",
                  [] {
                      // The frame never completes and the connection stays open, so the command
                      // sees neither a message nor a close. It is the 30 s window that ends the
                      // wait, hence the time-out message.
                      return scenario({burst()},
                                      {{"locate_reply",
                                        {{"cut_frame", std::string(3000, 'q')}, {"stall", true}}}});
                  },
                  {"locate", "request", "XYZ", "100"},
                  0,
                  {"Waiting for quote (up to 30s)...\n", "Timed out waiting for locate quote.\n"}},
        FaultCase{
            "EveryCallAnswersAnHtml500",
            [] {
                // The prefix "/" matches every path, so the very first request fails, and the
                // message names the root address with the start of the page.
                return with_routes(scenario({burst()}), {html_500_route({{"path_prefix", "/"}})});
            },
            {"status"},
            1,
            {"Connection failed: HTTP error: HTTP 500 from {base}/: <!DOCTYPE html>"}},
        FaultCase{"EveryRestCallAfterTheLoginAnswersAnHtml500",
                  [] {
                      // The login call is exempt, so the connect goes through and the failure
                      // falls on the command's own request. That is why the message begins with
                      // "Request failed" and not with "Connection failed".
                      return with_routes(scenario({burst()}),
                                         {html_500_route({{"path_prefix", "/api/"},
                                                          {"except", {"/api/auth/login"}}})});
                  },
                  {"locate", "request", "XYZ", "100"},
                  1,
                  {"Request failed: HTTP error: "}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// IBKR: the login of the file stays in the run (it is moved into the credential store), so the
// secret scan of run_cli covers these runs too.
struct TwsFaultCase {
    const char* name;
    json tws;  // merged into the paper account's TWS section
    // The arguments, status and message parts are used as in the DXtrade cases, except that no
    // placeholder is filled in.
    std::vector<std::string> args;
    int status;
    std::vector<std::string> err_parts;
    std::string out = "";
    // For text further down than the start of the report, such as the position and order counts of
    // the status. The fields are filled by position, so a case that sets just the warning count
    // still has to write an empty list here.
    std::vector<std::string> out_parts = {};
    // How many "WARNING" lines standard error holds; none: not checked.
    std::optional<std::size_t> warning_lines = {};
};

void PrintTo(const TwsFaultCase& c, std::ostream* os) {
    *os << c.name;
}

class TwsFaults : public ::testing::TestWithParam<TwsFaultCase> {};

TEST_P(TwsFaults, EndWithAClearMessageAndTheirStatus) {
    const TwsFaultCase& c = GetParam();
    // The paper account supplies whatever a case leaves alone. The two positions in the status
    // reports, for example, come from there, not from the case.
    SimProcess sim(ibkr::test::paper_account(c.tws));
    ASSERT_TRUE(sim.ok()) << sim.error();
    CliSetup setup;
    setup.broker_type = "ibkr";
    // The program reaches the TWS side through its own port. run_cli gets the simulator as well,
    // but the gateway address has to be passed separately.
    setup.gateway_address = "127.0.0.1:" + std::to_string(sim.tws_port());

    const ProcessResult run = run_cli(sim, c.args, setup);

    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exit_code, c.status) << run.err;
    for (const std::string& part : c.err_parts) {
        EXPECT_THAT(run.err, HasSubstr(part)) << run.err;
    }
    EXPECT_TRUE(run.out.starts_with(c.out)) << run.out;
    for (const std::string& part : c.out_parts) {
        EXPECT_THAT(run.out, HasSubstr(part)) << run.out;
    }
    if (c.warning_lines) {
        std::size_t warnings = 0;
        // Counts occurrences of the word, moving on one character after each hit. A single line
        // holding the word twice would count as two, so the expected number fits only messages
        // that name it once.
        for (std::size_t at = run.err.find("WARNING"); at != std::string::npos;
             at = run.err.find("WARNING", at + 1)) {
            ++warnings;
        }
        EXPECT_EQ(warnings, *c.warning_lines) << run.err;
    }
}

// Builds the section with a single rule tied to one request type. For REQ_POSITIONS with the
// action omit_end the result is a "requests" list whose one entry holds that action and that
// message; a "message" already in the rule is overwritten.
json on_request(const char* message, json rule) {
    rule["message"] = message;
    // The explicit json::array keeps this a list of one. A single value in plain braces can be
    // taken as the value itself, and the section would then hold an object where a list is
    // expected.
    return {{"requests", json::array({std::move(rule)})}};
}

// For several rules at once; each entry must name its own message. In the case that uses it the
// three answers take 19 s each, one after the other: two are in after 38 s, but the third would
// need 57 s and runs into the connect's bound of 45 s. So positions and orders are reported and
// the account summary is not.
json rules(json list) {
    return {{"requests", std::move(list)}};
}

// An open order together with the status message that belongs to it. The order's own status is
// fixed to PreSubmitted, while the argument goes into the separate order status. With "Submitted"
// the report shows WORKING, so the displayed value must come from the latter. The perm id tells
// orders apart when their order ids are equal, as with the two that both have 0.
json order(long long id, long long perm, const char* symbol, const char* action, double quantity,
           const char* type, double limit, const char* status) {
    return {{"order_id", id},           {"perm_id", perm},
            {"symbol", symbol},         {"action", action},
            {"quantity", quantity},     {"order_type", type},
            {"limit_price", limit},     {"account", "DU123"},
            {"status", "PreSubmitted"}, {"order_status", {{"status", status}}}};
}

// An OPEN_ORDER whose perm id (field 26) is not a number.
json unreadable_order() {
    // Fields are counted from one, with the message type "5" as the first, which makes the closing
    // "x" the 26th. Adding or removing an entry before it would shift the number in the expected
    // warning.
    return {{"fields", {"5",     "9",   "265598", "AAPL", "STK", "",    "0",   "?",   "",
                        "SMART", "USD", "AAPL",   "NMS",  "BUY", "100", "MKT", "0.0", "0.0",
                        "DAY",   "",    "DU123",  "",     "0",   "",    "100", "x"}}};
}

// The unreadable order stands between the two good ones. Seeing TSLA in the report therefore shows
// that reading went on after the bad message, and a count of 2 shows that it was left out
// entirely.
json two_good_orders_and_an_unreadable_one() {
    return {{"open_orders",
             {order(7, 11, "AAPL", "BUY", 10, "LMT", 100.5, "Submitted"), unreadable_order(),
              order(8, 22, "TSLA", "SELL", 5, "LMT", 200, "PreSubmitted")}}};
}

// Shared by the status and the orders case, which must skip the message with the same line. The
// number and the value in it come from the field list above.
const char* const kUnreadableOrderWarning =
    "[ibkr] WARNING: skipped an OPEN_ORDER that could not be read: field 26: 'x' is not an "
    "integer\n";

// Skipping one unreadable message leaves the exit code at 0, but a request that fails or never
// completes gives 1, even when a partial report is printed. The two bad length prefixes differ in
// how they fail: 100,000 is a permitted length, so the client waits for the rest until its 20 s
// bound, while 2,147,483,632 exceeds the maximum of 16,777,215 and is rejected as malformed.
INSTANTIATE_TEST_SUITE_P(
    Cases, TwsFaults,
    ::testing::Values(
        TwsFaultCase{"ConnectionRefused",
                     {{"connect_fault", "refuse"}},
                     {"status"},
                     1,
                     {"Connection failed: config error: Failed to connect to TWS/Gateway at "}},
        TwsFaultCase{"ClosedDuringTheHandshake",
                     {{"connect_fault", "close_in_handshake"}},
                     {"status"},
                     1,
                     {"Connection failed: "}},
        TwsFaultCase{"SilentHandshake",
                     {{"connect_fault", "silent_handshake"}},
                     {"status"},
                     1,
                     {"Connection failed: "}},
        // What arrived is shown; the run fails so that a script can tell it from "no orders".
        TwsFaultCase{"StopsAnsweringInTheMiddleOfARequest",
                     on_request("REQ_ALL_OPEN_ORDERS", {{"action", "omit_end"}}),
                     {"orders"},
                     1,
                     {"[ibkr] failed to fetch open orders: ",
                      "WARNING: could not fetch open orders; the report shows only what "
                      "arrived.\n"},
                     "No pending orders.\n"},
        // A message the client cannot read is skipped alone, with one line.
        TwsFaultCase{"TruncatedMessage",
                     on_request("REQ_POSITIONS", {{"action", "truncated"}}),
                     {"positions"},
                     0,
                     {"[ibkr] WARNING: skipped a POSITION that could not be read: field 9: "
                      "missing; the message is cut short\n"},
                     "Symbol          Qty         Cost   Cost Basis\n"
                     "----------------------------------------------\n"
                     "TSLA          -20.0      3935.40       196.77\n",
                     {},
                     1},
        TwsFaultCase{"UnreadableOpenOrderInTheStatus",
                     two_good_orders_and_an_unreadable_one(),
                     {"status"},
                     0,
                     {kUnreadableOrderWarning},
                     "=== Account Status ===\n",
                     {"Positions: 2\nOrders:    2\n"},
                     1},
        TwsFaultCase{"UnreadableOpenOrderInTheOrders",
                     two_good_orders_and_an_unreadable_one(),
                     {"orders"},
                     0,
                     {kUnreadableOrderWarning},
                     "Symbol       Side     Type      Qty      Price     Status\n"
                     "---------------------------------------------------------\n"
                     "AAPL          BUY    LIMIT     10.0     100.50    WORKING\n"
                     "TSLA         SELL    LIMIT      5.0     200.00    PENDING\n",
                     {},
                     1},
        // Orders of the TWS window all have order id 0: each keeps its own status.
        TwsFaultCase{"TwoOrdersOfTheTwsWindow",
                     {{"open_orders",
                       {order(0, 11, "AAPL", "BUY", 10, "LMT", 100.5, "Submitted"),
                        order(0, 22, "TSLA", "SELL", 5, "LMT", 200, "PreSubmitted")}}},
                     {"orders"},
                     0,
                     {},
                     "Symbol       Side     Type      Qty      Price     Status\n"
                     "---------------------------------------------------------\n"
                     "AAPL          BUY    LIMIT     10.0     100.50    WORKING\n"
                     "TSLA         SELL    LIMIT      5.0     200.00    PENDING\n"},
        TwsFaultCase{"MarketToLimitOrderWithoutALimit",
                     {{"open_orders", {order(7, 11, "AAPL", "BUY", 10, "MTL", 0.0, "Submitted")}}},
                     {"orders", "-o", "json"},
                     0,
                     {},
                     "",
                     {"\"type\": \"MTL\"", "\"limit_price\": null"}},
        TwsFaultCase{
            "PositionsUnansweredAfterAConnectivityNotice",
            {{"notices",
              {{{"code", 1100}, {"text", "Connectivity between IB and TWS has been lost."}}}},
             {"requests", {{{"message", "REQ_POSITIONS"}, {"action", "ignore"}}}}},
            {"positions"},
            1,
            {"[ibkr] failed to fetch positions: TWS did not answer the positions request "
             "within 20000 ms (TWS reported 1100: Connectivity between IB and TWS has "
             "been lost.)\n"}},
        TwsFaultCase{"PositionsWithoutTheirEndMarker",
                     on_request("REQ_POSITIONS", {{"action", "omit_end"}}),
                     {"positions", "-o", "json"},
                     1,
                     {"[ibkr] failed to fetch positions: ",
                      "WARNING: could not fetch positions; the report shows only what arrived.\n"},
                     "[]"},
        TwsFaultCase{"RefusedAccountSummary",
                     on_request("REQ_ACCOUNT_SUMMARY",
                                {{"error",
                                  {{"code", 321},
                                   {"text", "Error validating request.-'bW' : cause - no"}}}}),
                     {"status"},
                     1,
                     {"[ibkr] failed to fetch the account summary: Error validating "
                      "request.-'bW' : cause - no\n",
                      "WARNING: could not fetch the account summary; the report shows only what "
                      "arrived.\n"},
                     "=== Account Status ===\n"},
        // What a server floods in cannot grow what is kept (the peak is measured by hand, not
        // here): order statuses nobody reads, and a matching-symbols answer near the frame limit.
        TwsFaultCase{"FloodOfOrderStatusesDuringALookup",
                     {{"schedule",
                       {{{"after_ms", 0},
                         {"repeat", 1'000'000},
                         {"order_status", {{"order_id", 7}, {"status", "Submitted"}}}}}}},
                     {"lookup", "AAPL"},
                     0,
                     {},
                     "=== AAPL ===\nDescription: APPLE INC\n"},
        TwsFaultCase{"HugeMatchingSymbolsAnswer",
                     {{"samples_repeat", 400'000}},
                     {"lookup", "AAPL"},
                     0,
                     {},
                     "=== AAPL ===\nDescription: APPLE INC\n"},
        // A frame that starts and never completes ends the connection after one request's
        // bound; the later requests fail at once instead of each waiting its own.
        TwsFaultCase{
            "StalledInTheMiddleOfAFrame",
            on_request("REQ_POSITIONS", {{"action", "absurd_length"}, {"length", 100'000}}),
            {"status"},
            1,
            {"[ibkr] failed to fetch positions: connection to TWS stalled: a message "
             "began to arrive and did not complete within 20000 ms",
             "Connection failed: config error: Failed to start P&L stream: connection to "
             "TWS stalled"}},
        // Each answer within its request's wait, together beyond the connect's bound.
        TwsFaultCase{"AnswersEachJustInsideTheirBound",
                     rules({{{"message", "REQ_POSITIONS"}, {"delay_ms", 19'000}},
                            {{"message", "REQ_ALL_OPEN_ORDERS"}, {"delay_ms", 19'000}},
                            {{"message", "REQ_ACCOUNT_SUMMARY"}, {"delay_ms", 19'000}}}),
                     {"status"},
                     1,
                     {"[ibkr] failed to fetch the account summary: TWS did not answer the "
                      "account summary request within the connect's bound of 45000 ms\n",
                      "WARNING: could not fetch the account summary; the report shows only what "
                      "arrived.\n"},
                     "=== Account Status ===\n",
                     {"Positions: 2\nOrders:    2\n"}},
        TwsFaultCase{"AbsurdLengthPrefix",
                     on_request("REQ_POSITIONS", {{"action", "absurd_length"}}),
                     {"positions"},
                     1,
                     {"[ibkr] failed to fetch positions: malformed data from TWS: message length ",
                      "Connection failed: config error: Failed to start P&L stream: malformed "
                      "data from TWS: message length 2147483632 exceeds the maximum of 16777215 "
                      "bytes"}}),
    [](const ::testing::TestParamInfo<TwsFaultCase>& info) {
        // The name becomes part of the test's name, so it must be unique within the suite and hold
        // no spaces or punctuation.
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace corvdesk::test
