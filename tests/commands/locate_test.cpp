/*
 * Runs the short locate commands against a fake broker and compares their exit status, output,
 * error text and broker calls. A request starts the stream, sends the locate and then reads events
 * until one for its symbol arrives, the stream ends or the window closes. The fake delivers the
 * events in its answer list, while events given to make_outcome are already waiting when the
 * command starts. Results go to the output stream and progress or failures to the error stream, so
 * the two are checked apart.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "cli/commands/commands.hpp"
#include "commands/command_fixture.hpp"

namespace corvdesk::cli {
namespace {

using namespace std::chrono_literals;
using testing::CommandRun;
using ::testing::ElementsAre;
using testing::make_outcome;

// The wait given to requests in tests that may have to reach the deadline. It also appears in the
// expected text as "up to 200ms", so a change here must be made there too.
constexpr auto kShortWindow = 200ms;

// Builds the broker's view of a locate. Quantity and destination are fixed at 100 and LOCA
// whatever the command asked for, which lets a test tell values printed from the update from
// values printed from the arguments.
ShortLocateRequest request(const char* id, const char* symbol, ShortLocateStatus status,
                           std::optional<ShortLocateQuote> quote = std::nullopt) {
    ShortLocateRequest r;
    r.id = id;
    r.symbol = symbol;
    r.requested_quantity = 100;
    r.destination = "LOCA";
    r.status = status;
    r.quote = std::move(quote);
    return r;
}

// In order: shares available, rate per share, total cost and expiry. The list and the result print
// them as 80, 0.0150, 1.50 and the text unchanged.
const ShortLocateQuote kQuote{80, 0.015, 1.5, "2024-01-15T16:00:00Z"};

BrokerEvent update(ShortLocateRequest r) {
    return event::ShortLocateUpdate{std::move(r)};
}

AccountState with_destinations(std::vector<std::string> destinations) {
    AccountState state;
    state.short_locate_destinations = std::move(destinations);
    return state;
}

TEST(LocateDestinations, ListsThemOrSaysThereAreNone) {
    CommandRun run;
    auto outcome = make_outcome(run.broker, with_destinations({"LOCA", "LOCB"}));
    EXPECT_EQ(run_locate_destinations(outcome, run.io), 0);
    EXPECT_EQ(run.out.str(), "=== Short Locate Destinations ===\n  LOCA\n  LOCB\n");

    CommandRun empty;
    // An outcome made without a state has no destinations, which is a normal answer and not a
    // failure, hence status 0.
    auto none = make_outcome(empty.broker);
    EXPECT_EQ(run_locate_destinations(none, empty.io), 0);
    EXPECT_EQ(empty.out.str(), "No short locate destinations available.\n");
}

TEST(LocateList, CutsIdsAndShowsDashesWithoutAQuote) {
    CommandRun run;
    AccountState state;
    // The first id has 20 characters and is cut to the 12 its column holds, "0123456789ab". The
    // second row has no quote, so its three quote columns show dashes rather than zeros.
    state.short_locate_requests = {
        request("0123456789abcdefghij", "ABC", ShortLocateStatus::Quoted, kQuote),
        request("short", "XYZ", ShortLocateStatus::Pending)};
    auto outcome = make_outcome(run.broker, std::move(state));

    EXPECT_EQ(run_locate_list(outcome, run.io), 0);

    EXPECT_EQ(
        run.out.str(),
        "ID           Symbol     ReqQty     Status     AvailQty   Rate/Share  TotalCost\n" +
            std::string(76, '-') +
            "\n"
            "0123456789ab ABC           100     Quoted           80       0.0150       1.50\n"
            "short        XYZ           100    Pending           --           --         --\n");

    CommandRun empty;
    auto none = make_outcome(empty.broker);
    EXPECT_EQ(run_locate_list(none, empty.io), 0);
    EXPECT_EQ(empty.out.str(), "No short locate requests.\n");
}

TEST(LocateRequest, UsesTheFirstDestinationAndMatchesTheSymbolIgnoringCase) {
    CommandRun run;
    // The first update is for another symbol and the heartbeat is no locate update, so both are
    // passed over. The third matches although its symbol is lower case, because the comparison
    // ignores case.
    run.broker->answer = {update(request("other-1", "XYZ", ShortLocateStatus::Quoted, kQuote)),
                          BrokerEvent{event::Heartbeat{}},
                          update(request("loc-1", "abc", ShortLocateStatus::Quoted, kQuote))};
    // The "early" update names the right symbol but was waiting before the request was sent. Were
    // it not dropped, it would end the wait at once and the result would show its id instead of
    // loc-1.
    auto outcome = make_outcome(run.broker, with_destinations({"LOCA", "LOCB"}),
                                {update(request("early", "ABC", ShortLocateStatus::Quoted))});

    EXPECT_EQ(run_locate_request(outcome, {"abc", 100, std::nullopt}, run.io, kShortWindow), 0);

    // The symbol is printed as the update spells it, "abc", while the progress line and the broker
    // call use the upper-case form of the argument.
    EXPECT_EQ(run.out.str(),
              "=== Short Locate Result ===\n"
              "ID:          loc-1\n"
              "Symbol:      abc\n"
              "Requested:   100 shares\n"
              "Status:      Quoted\n"
              "Available:   80 shares\n"
              "Rate/Share:  $0.0150\n"
              "Total Cost:  $1.50\n"
              "Expires:     2024-01-15T16:00:00Z\n"
              "\n"
              "To accept:  corvdesk-cli locate accept loc-1\n"
              "To decline: corvdesk-cli locate decline loc-1\n");
    EXPECT_EQ(run.err.str(),
              "Using destination: LOCA\n"
              "Requesting short locate: ABC x 100 shares via LOCA...\n"
              "Waiting for quote (up to 200ms)...\n");
    // The stream is started before the request goes out, so that a quick quote finds a listener.
    // The order of these two calls must stay.
    EXPECT_THAT(run.broker->calls, ElementsAre("start_stream", "issue_short_locate ABC 100 LOCA"));
}

TEST(LocateRequest, APendingUpdateWithoutAQuoteEndsTheWaitWithoutHints) {
    CommandRun run;
    run.broker->answer = {update(request("loc-2", "ABC", ShortLocateStatus::Pending))};
    auto outcome = make_outcome(run.broker);

    // The update ends the wait even though it is only pending; the 60 s window would otherwise
    // hold the test up. With a destination given, the account's list is not consulted and there is
    // no "Using destination" line.
    EXPECT_EQ(run_locate_request(outcome, {"ABC", 5, "LOCZ"}, run.io, 60s), 0);

    // The quantity shown is the update's 100, not the 5 asked for. Without a quote the price lines
    // are left out, and so are the accept and decline hints.
    EXPECT_EQ(run.out.str(),
              "=== Short Locate Result ===\nID:          loc-2\nSymbol:      ABC\n"
              "Requested:   100 shares\nStatus:      Pending\n");
    EXPECT_EQ(run.err.str(),
              "Requesting short locate: ABC x 5 shares via LOCZ...\n"
              "Waiting for quote (up to 60s)...\n");
}

TEST(LocateRequest, OtherSymbolsAreSkippedUntilTheDeadline) {
    CommandRun run;
    // One symbol is longer than ABC and the other shorter, so a match on a common prefix instead
    // of the whole symbol would fail here.
    run.broker->answer = {update(request("x", "ABCD", ShortLocateStatus::Quoted, kQuote)),
                          update(request("y", "AB", ShortLocateStatus::Quoted, kQuote))};
    auto outcome = make_outcome(run.broker);

    // Running out of time is reported on the error stream but still gives status 0.
    EXPECT_EQ(run_locate_request(outcome, {"abc", 1, "D"}, run.io, kShortWindow), 0);

    EXPECT_EQ(run.out.str(), "");
    EXPECT_TRUE(run.err.str().ends_with("Timed out waiting for locate quote.\n")) << run.err.str();
}

TEST(LocateRequest, AnEndedStreamIsReported) {
    CommandRun run;
    run.broker->end_stream_after_answer = true;
    auto outcome = make_outcome(run.broker);

    // The window is long, so only the end of the stream can finish this quickly. It gives status
    // 0, like a timeout.
    EXPECT_EQ(run_locate_request(outcome, {"abc", 1, "D"}, run.io, 60s), 0);

    EXPECT_TRUE(run.err.str().ends_with("Waiting for quote (up to 60s)...\nWS disconnected.\n"))
        << run.err.str();
}

TEST(LocateRequest, RefusalsStopWithStatusOne) {
    // One way for a request to fail. The state supplies the destinations, refuse makes the broker
    // reject the locate, and start_error makes the stream fail to start.
    struct Case {
        const char* name;
        LocateRequestArgs args;
        AccountState state;
        bool refuse = false;
        std::optional<BrokerError> start_error;
        const char* last_line;
    };
    // Each row spoils one thing, in the order the command meets them: the quantity, the
    // destination, the stream, then the request itself. The empty state matters only in the row
    // without a destination, since the others name one.
    const Case cases[] = {
        {"zero", {"ABC", 0, "D"}, {}, false, std::nullopt, "Quantity must be a positive number.\n"},
        {"negative",
         {"ABC", -5, "D"},
         {},
         false,
         std::nullopt,
         "Quantity must be a positive number.\n"},
        {"no destination",
         {"ABC", 5, std::nullopt},
         {},
         false,
         std::nullopt,
         "No short locate destinations available. Cannot submit request.\n"},
        {"stream",
         {"ABC", 5, "D"},
         {},
         false,
         BrokerError::websocket("gone"),
         "Failed to start WS stream: WebSocket error: gone\n"},
        {"refused",
         {"ABC", 5, "D"},
         {},
         true,
         std::nullopt,
         "Request failed: HTTP error: Short locate not supported\n"},
    };
    for (const Case& c : cases) {
        CommandRun run;
        if (c.refuse) {
            run.broker->locate_result =
                std::unexpected(BrokerError::http("Short locate not supported"));
        }
        auto outcome = make_outcome(run.broker, c.state, {}, c.start_error);
        EXPECT_EQ(run_locate_request(outcome, c.args, run.io, kShortWindow), 1) << c.name;
        // Only the end is compared, because progress lines may come before the failure.
        EXPECT_TRUE(run.err.str().ends_with(c.last_line)) << c.name << ": " << run.err.str();
        EXPECT_EQ(run.out.str(), "") << c.name;
    }
}

TEST(LocateAnswer, AcceptAndDeclineReportTheOutcome) {
    CommandRun run;
    auto outcome = make_outcome(run.broker);
    EXPECT_EQ(run_locate_accept(outcome, "loc-1", run.io), 0);
    EXPECT_EQ(run_locate_decline(outcome, "loc-2", run.io), 0);
    EXPECT_EQ(run.out.str(), "Locate loc-1 accepted.\nLocate loc-2 declined.\n");
    // Accepting and declining need no stream: each makes a single call with the id as given.
    EXPECT_THAT(run.broker->calls,
                ElementsAre("accept_short_locate loc-1", "decline_short_locate loc-2"));

    CommandRun failing;
    failing.broker->accept_result =
        std::unexpected(BrokerError::http("Short locate not supported"));
    failing.broker->decline_result = std::unexpected(BrokerError::http("HTTP 404 from u: x"));
    auto refused = make_outcome(failing.broker);
    EXPECT_EQ(run_locate_accept(refused, "L", failing.io), 1);
    EXPECT_EQ(run_locate_decline(refused, "L", failing.io), 1);
    EXPECT_EQ(failing.out.str(), "");
    EXPECT_EQ(failing.err.str(),
              "Failed to accept locate L: HTTP error: Short locate not supported\n"
              "Failed to decline locate L: HTTP error: HTTP 404 from u: x\n");
}

}  // namespace
}  // namespace corvdesk::cli
