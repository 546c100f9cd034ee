/*
 * Runs the order history command against a fake broker. The command may switch account, works out
 * the date range, starts the stream, sends the request, and then gathers orders from the events
 * that follow. It stops at the broker's end mark, at the end of the stream or when the window
 * closes, then sorts what it has and prints a table, CSV or JSON. Orders go to the output stream;
 * progress, counts and failures go to the error stream.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "cli/commands/commands.hpp"
#include "cli/commands/order_report.hpp"
#include "commands/command_fixture.hpp"

namespace corvdesk::cli {
namespace {

using namespace std::chrono_literals;
using testing::CommandRun;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::make_outcome;

// Without an end mark or an ended stream the command waits the whole window, so tests that use
// this value take about that long for each run.
constexpr auto kShortWindow = 200ms;

// Leaves all but the symbol and time unset, so tests can show how missing values are printed. The
// time is kept as text and need not be a real timestamp.
Order order(const char* symbol, std::optional<std::string> time) {
    Order o;
    o.instrument = symbol;
    o.transaction_time = std::move(time);
    return o;
}

// One event can carry several orders, and a test may spread its orders over several events; the
// command has to join them.
BrokerEvent orders_event(std::vector<Order> orders) {
    return event::Orders{"A1", std::move(orders)};
}

// A valid request for a single New York day, from 1705294800000 to 1705381199999. The failure
// cases start from it, so that only their own change can make the command fail.
OrderHistoryArgs dates(const char* output = "table") {
    OrderHistoryArgs args;
    args.from = "2024-01-15";
    args.to = "2024-01-15";
    args.output = output;
    return args;
}

TEST(OrderHistory, PrintsTheCollectedOrdersSortedAsATable) {
    CommandRun run;
    Order full = order("AAPL", "2024-01-15T14:30:00.123456-05:00");
    full.side = "BUY";
    full.order_type = "LIMIT";
    full.quantity = 100;
    full.limit_price = 187.5;
    full.average_price = 187.456;
    full.filled_quantity = 100;
    full.status = "COMPLETED";
    // Has an issue time but no transaction time; the issue time then stands in, both in the Time
    // column and for sorting.
    Order issued_only;
    issued_only.instrument = "TSLA";
    issued_only.issue_time = "2024-01-15T10:00:00Z";
    // The three orders come in two events with a heartbeat between them, which must neither end
    // the collection nor count as an order. They arrive out of time order, so the table also
    // proves the sorting.
    run.broker->answer = {orders_event({full, order("MSFT", std::nullopt)}),
                          BrokerEvent{event::Heartbeat{}}, orders_event({issued_only})};
    auto outcome = make_outcome(run.broker);

    EXPECT_EQ(run_order_history(outcome, dates(), run.io, kShortWindow), 0);

    // An order without any time sorts first. Times are cut to 19 characters, so
    // "2024-01-15T14:30:00.123456-05:00" loses its fraction and offset, and 187.456 is rounded to
    // 187.46. A missing quantity shows as 0.0, but missing prices and a missing filled quantity
    // show as dashes.
    EXPECT_EQ(run.out.str(),
              "Time                 Symbol     Side     Type      Qty      Limit       Fill   "
              "Filled     Status\n" +
                  std::string(96, '-') +
                  "\n"
                  "--                   MSFT          ?        ?      0.0         --         --  "
                  "     --          ?\n"
                  "2024-01-15T10:00:00  TSLA          ?        ?      0.0         --         --  "
                  "     --          ?\n"
                  "2024-01-15T14:30:00  AAPL        BUY    LIMIT    100.0     187.50     187.46  "
                  "  100.0  COMPLETED\n");
    EXPECT_EQ(run.err.str(),
              "Requesting order history: 2024-01-15 05:00:00 UTC to 2024-01-16 04:59:59.999 UTC "
              "(ET)\n3 orders found.\n");
    // The range goes to the broker in UTC milliseconds, and only after the stream has started, so
    // that the answer cannot come before someone listens.
    EXPECT_THAT(run.broker->calls,
                ElementsAre("start_stream", "request_order_history 1705294800000 1705381199999"));
}

// A broker that marks the end of its history ends the wait there (the hour-long window would
// outlast the test's time limit), and what comes after the end is not collected.
TEST(OrderHistory, TheBrokersEndMarkEndsTheWait) {
    CommandRun run;
    run.broker->answer = {orders_event({order("AAPL", "2024-01-15T14:30:00Z")}),
                          BrokerEvent{event::OrderHistoryEnd{"A1"}},
                          orders_event({order("LATE", "2024-01-15T15:30:00Z")})};
    auto outcome = make_outcome(run.broker);

    EXPECT_EQ(run_order_history(outcome, dates("csv"), run.io, std::chrono::hours(1)), 0);

    EXPECT_THAT(run.out.str(), HasSubstr("AAPL"));
    EXPECT_THAT(run.out.str(), ::testing::Not(HasSubstr("LATE")));
    EXPECT_THAT(run.err.str(), HasSubstr("\n1 orders found.\n"));
}

TEST(OrderHistory, AnEndWithNothingBeforeItFindsNoOrders) {
    CommandRun run;
    // The end mark alone is a full answer. It finishes the hour-long wait at once, with status 0
    // and no table header on the output.
    run.broker->answer = {BrokerEvent{event::OrderHistoryEnd{"A1"}}};
    auto outcome = make_outcome(run.broker);

    EXPECT_EQ(run_order_history(outcome, dates(), run.io, std::chrono::hours(1)), 0);

    EXPECT_EQ(run.out.str(), "");
    EXPECT_THAT(run.err.str(), HasSubstr("No orders found for the specified date range.\n"));
}

TEST(OrderHistory, CsvKeepsArrivalOrderForEqualTimesAndFullTimeText) {
    CommandRun run;
    // The first two orders have the same time and come in separate events, so the sort has to be
    // stable to keep AAPL before MSFT.
    Order first = order("AAPL", "2024-01-15T14:30:00.5+00:00");
    first.side = "BUY";
    first.quantity = 100;
    first.limit_price = 187.5;
    Order second = order("MSFT", "2024-01-15T14:30:00.5+00:00");
    second.time_in_force = "DAY";
    second.order_chain_id = "c-9";
    Order third = order("IBM", std::nullopt);
    // With both fields set, tif wins and GTC is printed. MSFT has only time_in_force, which then
    // fills the column with DAY.
    third.tif = "GTC";
    third.time_in_force = "DAY";
    run.broker->answer = {orders_event({first}), orders_event({second, third})};
    auto outcome = make_outcome(run.broker);

    EXPECT_EQ(run_order_history(outcome, dates("csv"), run.io, kShortWindow), 0);

    // Unlike the table, CSV leaves missing values empty, the quantity included, keeps the time
    // text whole, and writes prices with four decimals: 187.5 becomes 187.5000.
    EXPECT_EQ(run.out.str(),
              "time,symbol,side,type,status,qty,limit_price,fill_price,filled_qty,tif,"
              "order_chain_id\n"
              ",IBM,,,,,,,,GTC,\n"
              "2024-01-15T14:30:00.5+00:00,AAPL,BUY,,,100.0,187.5000,,,,\n"
              "2024-01-15T14:30:00.5+00:00,MSFT,,,,,,,,DAY,c-9\n");
}

TEST(OrderHistory, CsvQuotesFieldsThatWouldBreakTheRow) {
    struct Case {
        std::string text;
        std::string field;
    };
    // A comma, a quote or a line break puts the field in quotes, and quotes inside are doubled. A
    // dot or a tab does not break a row, so such text stays as it is.
    for (const Case& c :
         {Case{"BRK.B", "BRK.B"}, Case{"BRK,B", "\"BRK,B\""},
          Case{"say \"hi\"", "\"say \"\"hi\"\"\""}, Case{"PART\nFILLED", "\"PART\nFILLED\""},
          Case{"A\r\nB", "\"A\r\nB\""}, Case{"tab\there", "tab\there"}}) {
        // The same text goes into all seven text columns, so a column that skips the quoting shows
        // up.
        Order o = order(c.text.c_str(), c.text);
        o.status = c.text;
        o.tif = c.text;
        o.order_chain_id = c.text;
        o.side = c.text;
        o.order_type = c.text;
        // Five text columns, four empty number columns, then the last two text columns; the five
        // commas in the middle enclose the four empty ones.
        const std::string row = c.field + "," + c.field + "," + c.field + "," + c.field + "," +
                                c.field + ",,,,," + c.field + "," + c.field + "\n";
        EXPECT_EQ(orders_csv({o}),
                  "time,symbol,side,type,status,qty,limit_price,fill_price,filled_qty,tif,"
                  "order_chain_id\n" +
                      row)
            << c.text;
    }
}

TEST(OrderHistory, JsonWritesEveryKeyWithWholeFloatsAsFloats) {
    CommandRun run;
    Order o = order("AAPL", "2024-01-15T14:30:00Z");
    o.quantity = 100;
    run.broker->answer = {orders_event({o})};
    auto outcome = make_outcome(run.broker);

    EXPECT_EQ(run_order_history(outcome, dates("json"), run.io, kShortWindow), 0);

    const std::string json = run.out.str();
    // The parts checked fix the indentation: two spaces for an order and four for its keys. An
    // unset account is written as null and not left out, and the whole number 100 keeps its ".0".
    EXPECT_EQ(json.substr(0, 6), "[\n  {\n");
    EXPECT_THAT(json, HasSubstr("\n    \"account\": null,\n"));
    EXPECT_THAT(json, HasSubstr("\n    \"instrument\": \"AAPL\",\n"));
    EXPECT_THAT(json, HasSubstr("\n    \"quantity\": 100.0,\n"));
    EXPECT_TRUE(json.ends_with("\n  }\n]\n")) << json;
}

TEST(OrderHistory, OutputNamesOtherThanExactCsvOrJsonPrintTheTable) {
    // Names are compared with their case, so "JSON" is not json. An unknown name is no error and
    // falls back to the table.
    for (const char* output : {"JSON", "Table", "xml"}) {
        CommandRun run;
        run.broker->answer = {orders_event({order("AAPL", "2024-01-15T14:30:00Z")})};
        auto outcome = make_outcome(run.broker);
        EXPECT_EQ(run_order_history(outcome, dates(output), run.io, kShortWindow), 0);
        EXPECT_EQ(run.out.str().substr(0, 4), "Time") << output;
    }
}

TEST(OrderHistory, EventsWaitingBeforeTheRequestAreNotCollected) {
    CommandRun run;
    // The old order is already in the stream when the command starts. Only what arrives after the
    // request may count, so the result is empty.
    auto outcome = make_outcome(run.broker, {}, {orders_event({order("OLD", "x")})});

    EXPECT_EQ(run_order_history(outcome, dates(), run.io, kShortWindow), 0);

    EXPECT_EQ(run.out.str(), "");
    EXPECT_THAT(run.err.str(), HasSubstr("\nNo orders found for the specified date range.\n"));
}

TEST(OrderHistory, AnEndedStreamStopsTheCollectionWithWhatArrived) {
    CommandRun run;
    run.broker->answer = {orders_event({order("AAPL", "t")})};
    run.broker->end_stream_after_answer = true;
    auto outcome = make_outcome(run.broker);

    // A long window: only the end of the stream can finish this promptly.
    EXPECT_EQ(run_order_history(outcome, dates("csv"), run.io, 60s), 0);

    EXPECT_EQ(run.out.str(),
              "time,symbol,side,type,status,qty,limit_price,fill_price,"
              "filled_qty,tif,order_chain_id\nt,AAPL,,,,,,,,,\n");
}

TEST(OrderHistory, SwitchesToTheGivenAccountFirst) {
    CommandRun run;
    auto outcome = make_outcome(run.broker);
    OrderHistoryArgs args = dates();
    args.account = "A2";

    EXPECT_EQ(run_order_history(outcome, args, run.io, kShortWindow), 0);

    // The first 22 characters are exactly the expected words, so the switch must be reported
    // before anything else, just as it must be the first call made.
    EXPECT_EQ(run.err.str().substr(0, 22), "Switched to account A2");
    ASSERT_FALSE(run.broker->calls.empty());
    EXPECT_EQ(run.broker->calls.front(), "switch_account A2");
}

TEST(OrderHistory, FailuresStopWithStatusOneAndTheirMessage) {
    // setup changes the broker or the arguments before the run, while start_error goes to
    // make_outcome, because it concerns the stream and not the broker's answers.
    struct Case {
        const char* name;
        std::function<void(testing::FakeBroker&, OrderHistoryArgs&)> setup;
        std::optional<BrokerError> start_error;
        const char* last_line;
    };
    // The rows follow the command's steps: account, dates, stream, request. The two date rows
    // differ in their text, since only a bad start date brings the hint about the expected form.
    const Case cases[] = {
        {"switch refused",
         [](auto& b, auto& a) {
             a.account = "A9";
             b.switch_result = std::unexpected(BrokerError::http("HTTP 403 from u: no"));
         },
         std::nullopt, "Failed to switch to account A9: HTTP error: HTTP 403 from u: no\n"},
        {"bad from", [](auto&, auto& a) { a.from = "2026-13-01"; }, std::nullopt,
         "Invalid date '2026-13-01': input is out of range (expected YYYY-MM-DD)\n"},
        {"bad to", [](auto&, auto& a) { a.to = "2026-13-01"; }, std::nullopt,
         "Invalid date '2026-13-01': input is out of range\n"},
        {"stream", [](auto&, auto&) {}, BrokerError::websocket("closed"),
         "Failed to start WS stream: WebSocket error: closed\n"},
        {"request",
         [](auto& b, auto&) { b.history_result = std::unexpected(BrokerError::http("refused")); },
         std::nullopt, "Request failed: HTTP error: refused\n"},
    };
    for (const Case& c : cases) {
        CommandRun run;
        OrderHistoryArgs args = dates();
        c.setup(*run.broker, args);
        auto outcome = make_outcome(run.broker, {}, {}, c.start_error);
        EXPECT_EQ(run_order_history(outcome, args, run.io, kShortWindow), 1) << c.name;
        const std::string err = run.err.str();
        // Only the end is compared, because earlier steps may already have written their progress.
        EXPECT_TRUE(err.ends_with(c.last_line)) << c.name << ": " << err;
        EXPECT_EQ(run.out.str(), "") << c.name;
    }
}

}  // namespace
}  // namespace corvdesk::cli
