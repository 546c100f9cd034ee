// The commands that talk to the broker, run as the real program against the simulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/cli_runner.hpp"
#include "integration/report_scenario.hpp"
#include "integration/sim_scenarios.hpp"

namespace corvdesk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Builds one entry of an ORDERS envelope. The ids come from the symbol, so "AAPL" gives order
// "o-AAPL" in chain "ch-AAPL", and the expected texts below rely on that. It sets no fill price,
// filled quantity or time in force, which is why those CSV columns are expected empty.
json order_wire(const std::string& symbol, const std::string& time, double quantity) {
    return {
        {"orderId", "o-" + symbol}, {"instrument", symbol},    {"side", "BUY"},
        {"type", "LIMIT"},          {"status", "COMPLETED"},   {"quantity", quantity},
        {"limitPrice", 187.5},      {"transactionTime", time}, {"orderChainId", "ch-" + symbol}};
}

// Keeps the order of the recorded requests, so an ElementsAre on the result checks their number
// and order as well as their text.
std::vector<std::string> queries(const std::vector<RecordedRequest>& requests) {
    std::vector<std::string> found;
    for (const auto& r : requests) found.push_back(r.query);
    return found;
}

// Every command runs over http/ws and over https/wss (the simulator's private CA trusted through
// SSL_CERT_FILE).
class Transported : public ::testing::TestWithParam<SimTransport> {};
class ReportCommands : public Transported {};
class StatusTimingMarks : public Transported {};
class LookupCommand : public Transported {};
class LocateRequestCommand : public Transported {};
class LocateAnswerCommands : public Transported {};
class OrderHistoryCommand : public Transported {};
class ProbeHistoryCommand : public Transported {};

// Accounts and destinations travel in one frame. LOCA stands first, and the request without -d
// below is expected to pick it.
json stream_with_destinations() {
    return frame({paper_accounts("A1"), destinations_envelope({"LOCA", "LOCB"})});
}

// The report commands with the full trace on standard error (quiet runs leave most of it out),
// so that every wire line of a whole connect passes the secret scan of run_cli.
TEST_P(ReportCommands, StatusAndAccountsWithTheWholeTrace) {
    SimProcess sim(report_scenario(), GetParam());
    ASSERT_TRUE(sim.ok()) << sim.error();

    // Two separate processes against one simulator: each logs in and opens its stream afresh, so a
    // state left behind by the first would show in the second.
    const ProcessResult status = run_cli(sim, {"status"});
    const ProcessResult accounts = run_cli(sim, {"accounts"});

    EXPECT_EQ(status.exit_code, 0) << status.err;
    // The newline in front makes the heading start its own line rather than match inside another
    // one.
    EXPECT_THAT(status.out, HasSubstr("\n--- Metrics ---\n"));
    EXPECT_THAT(status.err, HasSubstr("[wire/http-rx] "));
    EXPECT_EQ(accounts.exit_code, 0) << accounts.err;
    EXPECT_THAT(accounts.out, HasSubstr("=== Accounts ===\n  A1 (ACC-1) - Paper"));
    EXPECT_THAT(accounts.err, HasSubstr("[wire/ws-rx] "));
}

// The timing marks the end-to-end benchmark reads: absent from ordinary runs, and with
// CORVDESK_TIMING one per step, in the order of the run, on a snapshot the simulator repeats
// from one written order, sent before the account list as a large one would be.
TEST_P(StatusTimingMarks, OnlyWhenAskedForAndInTheOrderOfTheRun) {
    // A template for one order: the simulator writes it out again and again, and {n} is meant to
    // keep the ids and symbols of the copies apart.
    json orders = envelope("ORDERS",
                           json::array({{{"orderId", "o-{n}"},
                                         {"instrument", "SYM{n}"},
                                         {"side", "BUY"},
                                         {"type", "LIMIT"},
                                         {"status", "WORKING"},
                                         {"quantity", 100.0},
                                         {"limitPrice", 187.5},
                                         {"orderChainId", "ch-{n}"}}}),
                           "A1");
    // The count is what the report must show below as "Orders:    250"; change both together.
    orders["repeat"] = 250;
    // Two frames, orders first: the program has to take in orders for A1 before it has seen the
    // account list.
    SimProcess sim(scenario({frame({orders}), frame({paper_accounts("A1")})}), GetParam());
    ASSERT_TRUE(sim.ok()) << sim.error();

    CliSetup timed;
    timed.env = {{"CORVDESK_TIMING", "1"}};
    const ProcessResult marked = run_cli(sim, {"status"}, timed);
    const ProcessResult plain = run_cli(sim, {"status"});

    ASSERT_EQ(marked.exit_code, 0) << marked.err;
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_THAT(marked.out, HasSubstr("\nOrders:    250\n"));
    // The marks may go to standard error only. Asking for them must leave the report byte for byte
    // the same.
    EXPECT_EQ(plain.out, marked.out);
    EXPECT_THAT(plain.err, Not(HasSubstr("[timing]")));

    std::vector<std::string> names;
    // Starts at zero, so the first mark is only required not to be negative.
    long long previous = 0;
    for (const std::string& line : lines_starting_with(marked.err, "[timing] ")) {
        // A mark is the 9-character prefix, a name, a blank and a number. In "[timing] login 1234"
        // the last blank is at 14, so the name is the 5 characters from 9 and the number starts at
        // 15.
        const auto blank = line.rfind(' ');
        names.push_back(line.substr(9, blank - 9));
        const long long micros = std::stoll(line.substr(blank + 1));
        // Equal values are allowed, because two steps can fall on the same tick; only going
        // backwards is wrong.
        EXPECT_GE(micros, previous) << line;
        previous = micros;
    }
    // The match is exact: a missing, doubled, renamed or additional mark fails, so a new step in
    // the program needs its name here, in its place.
    EXPECT_THAT(names, ElementsAre("main", "config", "credentials", "login", "stream_open",
                                   "accounts_applied", "collected", "connected", "reported"));
}

TEST_P(LookupCommand, DescribesEachSymbolAndReportsTheOnesThatFail) {
    json s = scenario({frame({paper_accounts("A1")})});
    // The route matches on the symbol alone, although the real query also carries timezoneOffset
    // and withExDividends. Only TSLA gets the 503; AAPL still gets the simulator's own answer.
    s["http"] = {{"routes",
                  {{{"method", "GET"},
                    {"path", "/api/instruments/info"},
                    {"query", {{"symbol", "TSLA"}}},
                    {"status", 503},
                    {"body_text", "busy"}}}}};
    SimProcess sim(s, GetParam());
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, {"lookup", "aapl", "zzz", "tsla"});

    // One unknown symbol and one failed request do not make the command fail; they are only
    // reported on standard error.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The symbols are typed in lower case and come out in upper case. TSLA keeps its description,
    // type and exchange, which do not depend on the failed instrument info request, and loses the
    // lines from Borrow to Market Open. ZZZ gets no heading at all.
    EXPECT_EQ(run.out,
              "=== AAPL ===\n"
              "Description: Apple Inc.\n"
              "Type:        STOCK\n"
              "Exchange:    NASDAQ\n"
              "Borrow:      ETB (Easy to Borrow)\n"
              "Qty Incr:    1\n"
              "Price Incr:  0.01\n"
              "Multiplier:  1\n"
              "Market Open: Yes\n"
              "\n"
              "\n"
              "=== TSLA ===\n"
              "Description: Tesla, Inc.\n"
              "Type:        STOCK\n"
              "Exchange:    NASDAQ\n");
    EXPECT_THAT(run.err, HasSubstr("\nNo results for 'ZZZ'\n"));
    EXPECT_THAT(run.err, HasSubstr("\nInstrument info failed for 'TSLA': HTTP error: "));
    // ZZZ is absent: a symbol without results is not followed by an instrument info request. The
    // TSLA entry appears once, so the 503 is not retried.
    EXPECT_THAT(queries(sim.requests_to("/api/instruments/info")),
                ElementsAre("symbol=AAPL&timezoneOffset=-300&withExDividends=true",
                            "symbol=TSLA&timezoneOffset=-300&withExDividends=true"));
    expect_no_secrets(run);
}

TEST_P(LocateRequestCommand, WaitsForTheQuoteOnTheStreamAndPrintsIt) {
    SimProcess sim(
        scenario({stream_with_destinations()}, {{"locate_reply", locate_quote_reply(300)}}),
        GetParam());
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult run = run_cli(sim, {"locate", "request", "xyz", "100"});

    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The total fits the 80 shares available, not the 100 requested: 80 x 0.0150 = 1.20, where 100
    // would give 1.50. The two closing lines repeat the quote's id, so that they can be typed as
    // they stand.
    EXPECT_EQ(run.out,
              "=== Short Locate Result ===\n"
              "ID:          Q-77\n"
              "Symbol:      XYZ\n"
              "Requested:   100 shares\n"
              "Status:      Quoted\n"
              "Available:   80 shares\n"
              "Rate/Share:  $0.0150\n"
              "Total Cost:  $1.20\n"
              "Expires:     2030-01-02T15:00:00Z\n"
              "\n"
              "To accept:  corvdesk-cli locate accept Q-77\n"
              "To decline: corvdesk-cli locate decline Q-77\n");
    // Without -d the program chooses the destination and says so. Progress goes to standard error,
    // which keeps standard output to the result alone.
    EXPECT_THAT(run.err, HasSubstr("\nUsing destination: LOCA\n"
                                   "Requesting short locate: XYZ x 100 shares via LOCA...\n"));
    EXPECT_THAT(run.err, HasSubstr("\nWaiting for quote (up to 30s)...\n"));
    EXPECT_THAT(queries(sim.requests_to("/api/shortlocate/issue")),
                ElementsAre("accountId=A1&symbol=XYZ&quantity=100"));
    expect_no_secrets(run);
}

TEST_P(LocateRequestCommand, ARefusedRequestEndsWithStatusOne) {
    // No quote is set up for the stream, so the outcome has to come from the HTTP answer.
    json s = scenario({stream_with_destinations()}, {{"locate_reply", nullptr}});
    // The refusal is in the body: the route gives no error status, unlike the 404 of the decline
    // case below. The message of the body must reach the user, in parentheses at the end of the
    // error line.
    s["http"] = {{"routes",
                  {{{"method", "POST"},
                    {"path", "/api/shortlocate/issue"},
                    {"body", {{"status", "FAILED"}, {"message", "no shares available"}}}}}}};
    SimProcess sim(s, GetParam());
    ASSERT_TRUE(sim.ok()) << sim.error();

    // LOCB is the second destination on offer, so a run that ignored -d and took the first would
    // show LOCA and fail.
    ProcessResult run = run_cli(sim, {"locate", "request", "GME", "10", "-d", "LOCB"});

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    // The stream thread may still trace after the last message, so only the order is certain.
    EXPECT_TRUE(has_lines_in_order(
        run.err, {"Requesting short locate: GME x 10 shares via LOCB...",
                  "Request failed: HTTP error: REJECTED: Short locate for GME rejected by broker "
                  "(no shares available)"}))
        << run.err;
    // A refused request must end at once instead of sitting out the wait for a quote, which can
    // take 30 seconds.
    EXPECT_THAT(run.err, Not(HasSubstr("Waiting for quote")));
    EXPECT_THAT(run.err, Not(HasSubstr("Using destination")));
    expect_no_secrets(run);
}

TEST_P(LocateAnswerCommands, AcceptAndDeclineReachTheBroker) {
    json s = scenario({stream_with_destinations()});
    // Only decline is overridden; accept is left to the simulator's own answer. That gives one
    // success and one refusal from a single scenario.
    s["http"] = {{"routes",
                  {{{"method", "POST"},
                    {"path", "/api/shortlocate/decline"},
                    {"status", 404},
                    {"body", {{"error", "Not Found"}, {"message", "unknown locate"}}}}}}};
    SimProcess sim(s, GetParam());
    ASSERT_TRUE(sim.ok()) << sim.error();

    ProcessResult accepted = run_cli(sim, {"locate", "accept", "L-1"});
    ProcessResult declined = run_cli(sim, {"locate", "decline", "L-9"});

    EXPECT_EQ(accepted.exit_code, 0) << accepted.err;
    EXPECT_EQ(accepted.out, "Locate L-1 accepted.\n");
    EXPECT_EQ(declined.exit_code, 1);
    EXPECT_EQ(declined.out, "");
    // The error has to be the very last thing on standard error. It names the locate twice, once
    // from the command and once from the broker call.
    EXPECT_TRUE(
        declined.err.ends_with("Failed to decline locate L-9: HTTP error: REJECTED: Short "
                               "locate decline (L-9) rejected by broker (unknown locate)\n"))
        << declined.err;
    // The two requests name the same kind of id differently: shortLocateOrderId for accept,
    // locateId for decline.
    EXPECT_THAT(queries(sim.requests_to("/api/shortlocate/accept")),
                ElementsAre("accountId=A1&shortLocateOrderId=L-1"));
    EXPECT_THAT(queries(sim.requests_to("/api/shortlocate/decline")),
                ElementsAre("accountId=A1&locateId=L-9"));
    expect_no_secrets(accepted);
    expect_no_secrets(declined);
}

// Waits out the real 15-second window.
TEST_P(OrderHistoryCommand, CollectsTheOrdersPushedAfterTheRequestAsCsv) {
    // The reply is addressed to A2, the account chosen with --account, while the first frame makes
    // A1 current. MSFT is listed before AAPL so that the output order cannot simply be the order
    // of arrival, and the QUOTE envelope must not be counted as an order.
    SimProcess sim(
        scenario({frame({paper_accounts("A1")})},
                 {{"history_reply",
                   {{"after_ms", 200},
                    {"envelopes",
                     {envelope("ORDERS",
                               {order_wire("MSFT", "2024-01-15T16:00:00Z", 5),
                                order_wire("AAPL", "2024-01-15T14:30:00.250-05:00", 100)},
                               "A2"),
                      envelope("QUOTE", json::array({{{"symbol", "AAPL"}, {"bid", 1.0}}}))}}}}}),
        GetParam());
    ASSERT_TRUE(sim.ok()) << sim.error();

    // The same day for both ends asks for that one whole day, not for an empty range.
    ProcessResult run = run_cli(sim, {"order-history", "--account", "A2", "--from", "2024-01-15",
                                      "--to", "2024-01-15", "--output", "csv"});

    EXPECT_EQ(run.exit_code, 0) << run.err;
    // AAPL comes first although its 14:30 at -05:00 is 19:30 UTC, later than MSFT's 16:00Z. The
    // rows thus follow neither arrival nor the instant, but they agree with comparing the time as
    // text. Times are printed as received.
    EXPECT_EQ(run.out,
              "time,symbol,side,type,status,qty,limit_price,fill_price,filled_qty,tif,"
              "order_chain_id\n"
              "2024-01-15T14:30:00.250-05:00,AAPL,BUY,LIMIT,COMPLETED,100.0,187.5000,,,,ch-AAPL\n"
              "2024-01-15T16:00:00Z,MSFT,BUY,LIMIT,COMPLETED,5.0,187.5000,,,,ch-MSFT\n");
    // These two lines must be adjacent, with the switch first: asking before it would ask for the
    // wrong account.
    EXPECT_THAT(run.err, HasSubstr("\nSwitched to account A2\n"
                                   "Requesting order history: 2024-01-15 05:00:00 UTC to "
                                   "2024-01-16 04:59:59.999 UTC (ET)\n"));
    // Here other lines may come between, since the stream thread traces while the window is open.
    // Both pushed orders count and the quote does not.
    EXPECT_TRUE(has_lines_in_order(run.err, {"Requesting order history: 2024-01-15 05:00:00 UTC to "
                                             "2024-01-16 04:59:59.999 UTC (ET)",
                                             "2 orders found."}))
        << run.err;
    EXPECT_THAT(queries(sim.requests_to("/api/accounts/switch")), ElementsAre("accountId=A2"));
    // Milliseconds since 1970 for one Eastern day in winter: 2024-01-15 00:00 at -05:00 is 05:00
    // UTC, or 1705294800000. The end is 86400000 later less 1, or 1705381199999, so the last
    // millisecond of the day is still included.
    EXPECT_THAT(queries(sim.requests_to("/api/orders/historyToOrders")),
                ElementsAre("from=1705294800000&to=1705381199999"));
    expect_no_secrets(run);
}

TEST_P(OrderHistoryCommand, ABadDateStopsBeforeAnythingIsRequested) {
    SimProcess sim(scenario({frame({paper_accounts("A1")})}), GetParam());
    ASSERT_TRUE(sim.ok()) << sim.error();

    // Month 13 has the right shape, so it is the range check and not the pattern that has to
    // refuse it.
    ProcessResult run = run_cli(sim, {"order-history", "--from", "2026-13-01"});

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.ends_with(
        "Invalid date '2026-13-01': input is out of range (expected YYYY-MM-DD)\n"))
        << run.err;
    // The history request must not go out with a date that could not be read.
    EXPECT_THAT(sim.requests_to("/api/orders/historyToOrders"), IsEmpty());
    expect_no_secrets(run);
}

// Waits out the real 10-second window.
TEST_P(ProbeHistoryCommand, DumpsTheOrdersThatArriveAndTracesOtherEvents) {
    // IBM is in the first frame, before the request; AAPL and MSFT come in the reply. The test can
    // thus tell orders that were already there from orders the request brought.
    SimProcess sim(
        scenario(
            {frame({paper_accounts("A1"),
                    envelope("ORDERS", {order_wire("IBM", "2024-01-15T10:00:00Z", 1)}, "A1")})},
            {{"history_reply",
              {{"after_ms", 200},
               {"envelopes",
                {envelope("QUOTE", json::array({{{"symbol", "AAPL"}, {"bid", 1.0}}})),
                 envelope("ORDERS", {order_wire("AAPL", "t1", 1), order_wire("MSFT", "t2", 2)},
                          "A1")}}}}}),
        GetParam());
    ASSERT_TRUE(sim.ok()) << sim.error();

    // Tokyo has no daylight saving time, so the local offset is +09:00 on whatever day the test
    // runs.
    ProcessResult run = run_cli(sim, {"probe-history"}, in_zone("Asia/Tokyo"));

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(
        run.out.starts_with("=== ORDERS event: account=A1 count=2 ===\n{\n"
                            "  \"account\": \"A1\",\n  \"orderId\": \"o-AAPL\",\n"))
        << run.out;
    EXPECT_THAT(run.out, HasSubstr("\n  \"instrument\": \"MSFT\",\n"));
    // The total is 2 and not 3: the IBM order from the handshake is reported on standard error
    // only and left out of the count.
    EXPECT_TRUE(run.out.ends_with("}\nTotal orders received: 2\n")) << run.out;
    EXPECT_THAT(run.err, HasSubstr("Orders from WS handshake: 1\n"
                                   "  [handshake] IBM COMPLETED chain=ch-IBM\n"));
    // The range depends on the day of the run, so the Eastern zone may read EST or EDT.
    EXPECT_THAT(run.err, ::testing::ContainsRegex(" 00:00:00 E[SD]T -> "));
    EXPECT_THAT(run.err, HasSubstr(" +09:00)\n"));
    EXPECT_THAT(run.err, HasSubstr("\nPOST sent, listening for WS response...\n"));
    // The QUOTE envelope of the reply ends up here: it is traced, but does not disturb the dump on
    // standard output.
    EXPECT_THAT(run.err, HasSubstr("\n[ws] other event: Discriminant(6)\n"));
    EXPECT_EQ(sim.requests_to("/api/orders/historyToOrders").size(), 1u);
    expect_no_secrets(run);
}

// A new fixture needs a line of its own here: GoogleTest reports a parameterized suite that is
// never instantiated as a failure. The last argument ends the test names with the transport, so
// that a single one can be filtered.
INSTANTIATE_TEST_SUITE_P(Transports, ReportCommands, kTransports, transport_param_name);
INSTANTIATE_TEST_SUITE_P(Transports, StatusTimingMarks, kTransports, transport_param_name);
INSTANTIATE_TEST_SUITE_P(Transports, LookupCommand, kTransports, transport_param_name);
INSTANTIATE_TEST_SUITE_P(Transports, LocateRequestCommand, kTransports, transport_param_name);
INSTANTIATE_TEST_SUITE_P(Transports, LocateAnswerCommands, kTransports, transport_param_name);
INSTANTIATE_TEST_SUITE_P(Transports, OrderHistoryCommand, kTransports, transport_param_name);
INSTANTIATE_TEST_SUITE_P(Transports, ProbeHistoryCommand, kTransports, transport_param_name);

}  // namespace
}  // namespace corvdesk::test
