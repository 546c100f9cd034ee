// Executions and completed orders to orders: fills grouped per permanent id (corrections
// replacing what they correct), the fields of each order, the range and account filters, the
// note for a range before what TWS keeps, and the time texts TWS writes.
#include "core/ibkr/history_mapping.hpp"

#include <gtest/gtest.h>

#include "core/ibkr/tws_time.hpp"

namespace corvdesk::ibkr {
namespace {

// 2025-01-02 14:31:07 UTC, which is 09:31:07 in New York.
constexpr std::int64_t kFillMs = 1'735'828'267'000;
// New York is five hours behind UTC in January, so this is 05:00 UTC. kFillMs lies 34,267,000 ms
// later, which is 9 h 31 min 7 s.
constexpr std::int64_t kDayStartNy = 1'735'794'000'000;  // 2025-01-02 00:00 New York

// The default time has no zone, so its meaning depends on the zone the caller of the mapping
// passes; read as New York time it equals kFillMs. A commission of nullopt still attaches a
// report, one whose amount is unknown.
tws::ExecutionWithCommission fill(std::string exec_id, std::int64_t perm_id, double shares,
                                  double price, std::optional<double> commission = 1.0,
                                  std::string time = "20250102  09:31:07") {
    tws::ExecutionWithCommission entry;
    // Copied here because the same id is moved into the commission report further down; moving it
    // at this point would leave the report with a moved-from string.
    entry.execution.exec_id = exec_id;
    entry.execution.perm_id = perm_id;
    entry.execution.contract.symbol = "AAPL";
    entry.execution.account = "DU123";
    entry.execution.side = "BOT";
    entry.execution.shares = shares;
    entry.execution.price = price;
    entry.execution.time = std::move(time);
    tws::CommissionReport report;
    report.exec_id = std::move(exec_id);
    report.commission = commission;
    entry.commission = report;
    return entry;
}

// The completion time names its zone, unlike the default fill time, so it reads the same whatever
// zone the request gives. The total and the filled quantity are separate arguments because a
// filled order can arrive with a total of 0.
tws::CompletedOrder completed(std::int64_t perm_id, std::string status, double total, double filled,
                              std::string time = "20250102 09:45:00 America/New_York") {
    tws::CompletedOrder o;
    o.contract.symbol = "AAPL";
    o.action = "BUY";
    o.total_quantity = total;
    o.order_type = "LMT";
    o.limit_price = 187.5;
    o.tif = "DAY";
    o.account = "DU123";
    o.perm_id = perm_id;
    o.status = std::move(status);
    o.filled_quantity = filled;
    o.completed_time = std::move(time);
    return o;
}

HistoryRequest whole_day() {
    // The end is the last millisecond of the day, so an order stamped exactly at the next midnight
    // falls outside. Adding 24 hours works here because New York has no clock change on this date.
    return {"DU123", kDayStartNy, kDayStartNy + 86'400'000 - 1, "America/New_York"};
}

TEST(FillGrouping, FillsOfOneOrderAddUpAndCorrectionsReplace) {
    struct Case {
        const char* name;
        std::vector<tws::ExecutionWithCommission> fills;
        std::vector<FillGroup> expected;
    };
    // The average is weighted by shares: (60 * 100 + 40 * 105) / 100 = 102, and commissions add up
    // to 1.5. The part of an execution id after its last dot is the revision: "x.y.01.01" and
    // "x.y.01.02" are one execution, and the higher revision wins in either arrival order, its
    // commission counting once. In the last case 14:31:07 UTC, 08:31:07 Chicago and kFillMs are
    // one instant; the "garbage" fill gives no time but still adds its share and commission, and
    // the earlier 09:30:00 comes last to show that the maximum counts.
    const Case cases[] = {
        {"two fills, one order",
         {fill("a.01", 7, 60, 100.0), fill("b.01", 7, 40, 105.0, 0.5)},
         {{7, "AAPL", "DU123", "BUY", 100, 102.0, kFillMs, 1.5}}},
        {"two orders keep the order of their first fill",
         {fill("a.01", 8, 10, 50.0), fill("b.01", 7, 5, 20.0), fill("c.01", 8, 10, 60.0)},
         {{8, "AAPL", "DU123", "BUY", 20, 55.0, kFillMs, 2.0},
          {7, "AAPL", "DU123", "BUY", 5, 20.0, kFillMs, 1.0}}},
        {"a correction replaces the execution it corrects",
         {fill("x.y.01.01", 7, 60, 100.0), fill("x.y.01.02", 7, 50, 100.0)},
         {{7, "AAPL", "DU123", "BUY", 50, 100.0, kFillMs, 1.0}}},
        {"a late copy of an older revision does not undo the correction",
         {fill("x.y.01.02", 7, 50, 100.0), fill("x.y.01.01", 7, 60, 100.0)},
         {{7, "AAPL", "DU123", "BUY", 50, 100.0, kFillMs, 1.0}}},
        {"one unknown commission makes the sum unknown",
         {fill("a.01", 7, 1, 10.0), fill("b.01", 7, 1, 10.0, std::nullopt)},
         {{7, "AAPL", "DU123", "BUY", 2, 10.0, kFillMs, std::nullopt}}},
        {"the latest readable fill time counts, in every form",
         {fill("a.01", 7, 1, 10.0, 1.0, "20250102-14:31:07"),
          fill("b.01", 7, 1, 10.0, 1.0, "20250102 08:31:07 America/Chicago"),
          fill("c.01", 7, 1, 10.0, 1.0, "garbage"),
          fill("d.01", 7, 1, 10.0, 1.0, "20250102  09:30:00")},
         {{7, "AAPL", "DU123", "BUY", 3 + 1, 10.0, kFillMs, 4.0}}},
    };
    // The zone passed here applies to fill times that name none, such as the helper's default.
    for (const Case& c : cases)
        EXPECT_EQ(group_fills(c.fills, "America/New_York"), c.expected) << c.name;

    // The helper writes BOT, which the table above expects as BUY; this covers the other word,
    // SLD. One fill gives one group, so front() has an element to return.
    auto sold = fill("s.01", 9, 5, 10.0);
    sold.execution.side = "SLD";
    EXPECT_EQ(group_fills({sold}, "America/New_York").front().side, "SELL");
}

TEST(HistoryOrders, CompletedOrdersTakeTheirFills) {
    tws::OrderHistoryAnswer answer;
    answer.executions = {fill("a.01", 7, 60, 100.0), fill("b.01", 7, 40, 105.0)};
    // Order 7 shares its permanent id with both fills, which is what joins them. Order 8 has none
    // and shows what an order looks like without fills.
    answer.completed_orders = {completed(7, "Filled", 0, 100), completed(8, "Cancelled", 50, 0)};
    const std::vector<Order> orders = history_orders(answer, whole_day());
    ASSERT_EQ(orders.size(), 2u);

    const Order& filled = orders[0];
    EXPECT_EQ(filled.account, "DU123");
    // History orders are identified by the permanent id, used for the order id and the chain id
    // alike.
    EXPECT_EQ(filled.order_id, "7");
    EXPECT_EQ(filled.order_chain_id, "7");
    EXPECT_EQ(filled.instrument, "AAPL");
    EXPECT_EQ(filled.side, "BUY");
    EXPECT_EQ(filled.order_type, "LIMIT");
    EXPECT_EQ(filled.status, "FILLED");
    EXPECT_EQ(filled.final_status, true);
    EXPECT_EQ(filled.tif, "DAY");
    EXPECT_EQ(filled.quantity, 100.0);  // sent as 0 for a filled order: what executed
    EXPECT_EQ(filled.limit_price, 187.5);
    EXPECT_EQ(filled.filled_quantity, 100.0);
    // The completed order built above carries no average, so this comes from the joined fills:
    // (6000 + 4200) / 100.
    EXPECT_EQ(filled.average_price, 102.0);
    // Taken from the completion time, 09:45 in New York, and not from the fills; their latest time
    // goes into last_fill_time.
    EXPECT_EQ(filled.transaction_time, "2025-01-02T14:45:00Z");
    EXPECT_EQ(filled.last_fill_time, kFillMs);

    const Order& cancelled = orders[1];
    EXPECT_EQ(cancelled.status, "CANCELLED");
    EXPECT_EQ(cancelled.quantity, 50.0);
    EXPECT_EQ(cancelled.filled_quantity, 0.0);
    // With no fills there is no price to average, so the value is absent while the filled quantity
    // is a real 0.
    EXPECT_EQ(cancelled.average_price, std::nullopt);
}

TEST(HistoryOrders, FillsWithoutACompletedOrderAreAnOrderOfTheirOwn) {
    tws::OrderHistoryAnswer answer;
    answer.executions = {fill("a.01", 7, 10, 100.0)};
    const std::vector<Order> orders = history_orders(answer, whole_day());
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].order_id, "7");
    EXPECT_EQ(orders[0].instrument, "AAPL");
    EXPECT_EQ(orders[0].filled_quantity, 10.0);
    EXPECT_EQ(orders[0].average_price, 100.0);
    // Without a completion time the fill's own time stands in, 09:31:07 in New York written as
    // UTC.
    EXPECT_EQ(orders[0].transaction_time, "2025-01-02T14:31:07Z");
    // Executions tell what was traded but not the order's state or the quantity asked for, so both
    // stay absent; the 10 executed shares are not passed off as the ordered quantity.
    EXPECT_EQ(orders[0].status, std::nullopt);
    EXPECT_EQ(orders[0].quantity, std::nullopt);
}

TEST(HistoryOrders, OrdersOutsideTheRangeOrOfAnotherAccountAreLeftOut) {
    tws::OrderHistoryAnswer answer;
    // The neighbours sit at the edges of the range: order 2 ends one second before it starts, and
    // order 3 falls one millisecond after its last instant.
    answer.completed_orders = {
        completed(1, "Filled", 0, 1, "20250102 09:45:00 America/New_York"),
        completed(2, "Filled", 0, 1, "20250101 23:59:59 America/New_York"),  // the day before
        completed(3, "Filled", 0, 1, "20250103 00:00:00 America/New_York"),  // the day after
        completed(4, "Filled", 0, 1, "not a time"),                          // kept
    };
    // Its time lies inside the range, so the account is the one reason it can be left out.
    auto other = completed(5, "Filled", 0, 1);
    other.account = "DU999";
    answer.completed_orders.push_back(other);
    auto elsewhere = fill("z.01", 6, 1, 1.0);
    elsewhere.execution.account = "DU999";
    // Neither fill has a completed order. The first fails the account filter, the second is dated
    // two days before the range, so both filters must also hold for orders built from fills alone.
    answer.executions = {elsewhere, fill("y.01", 10, 1, 1.0, 1.0, "20241231  10:00:00")};

    std::vector<std::string> ids;
    for (const Order& order : history_orders(answer, whole_day())) ids.push_back(*order.order_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "4"}));

    // An order whose completion time cannot be read takes its last fill's time.
    answer.executions.push_back(fill("w.01", 4, 1, 1.0, 1.0, "20241231  10:00:00"));
    // Order 4 was kept while it had no readable time at all. The added fill dates it to 31
    // December, which is outside the range, so now it drops out.
    ids.clear();
    for (const Order& order : history_orders(answer, whole_day())) ids.push_back(*order.order_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"1"}));
}

TEST(HistoryOrders, ARangeBeforeWhatTwsKeepsGetsOneNote) {
    // Ten in the morning, New York time, on the day the request covers, so a range from that day's
    // midnight reaches back no further than today and needs no note.
    const std::int64_t now = kDayStartNy + 10 * 3'600'000;
    tws::OrderHistoryAnswer answer;
    HistoryRequest request = whole_day();
    EXPECT_EQ(history_range_note(answer, request, now), std::nullopt);

    // Moves just the start back by a day; the range still includes today, and a partly uncovered
    // range is enough for the note.
    request.from_ms = kDayStartNy - 86'400'000;
    EXPECT_EQ(history_range_note(answer, request, now),
              "TWS keeps executions for the current day only; earlier orders are not shown");

    // A fill from the day before proves that executions reach further back than today, so the
    // first text would be untrue and the note changes to one that speaks of completed orders
    // alone.
    answer.executions = {fill("a.01", 7, 1, 1.0, 1.0, "20250101  15:00:00")};
    EXPECT_EQ(history_range_note(answer, request, now),
              "TWS keeps completed orders for the current day only and executions for the days "
              "its trade log setting allows; earlier orders show their fills only");
}

TEST(TwsTime, TheFormsTwsWrites) {
    // A dash between date and time means UTC and allows no zone after it; with a blank, a zone may
    // follow. Every readable row is the same instant, for example 06:31:07 in Los Angeles, eight
    // hours behind UTC. An unknown zone is refused and does not fall back to the gateway's, and 30
    // February is refused where plain date arithmetic would roll on to 2 March.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"20250102  09:31:07", kFillMs},  // two blanks, the gateway's zone
        {"20250102 09:31:07", kFillMs},   // one blank
        {"20250102-14:31:07", kFillMs},   // UTC
        {"20250102 06:31:07 America/Los_Angeles", kFillMs},
        {"20250102 14:31:07 UTC", kFillMs},
        {"20250102 09:31:07 Nowhere/Land", std::nullopt},
        {"20250230 09:31:07", std::nullopt},  // no such day
        {"20250102 25:31:07", std::nullopt},
        {"2025010209:31:07", std::nullopt},
        {"20250102-14:31:07 UTC", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        // The New York zone should affect just the rows that name no zone and have no dash.
        EXPECT_EQ(tws_time_ms(text, "America/New_York"), expected) << text;
    }
}

TEST(TwsTime, TheGatewayZoneComesFromTheConnectionTime) {
    // A zone name that is known is handed back as written, not replaced by another name for the
    // same zone.
    EXPECT_EQ(gateway_zone("20250102 09:30:00 US/Eastern"), "US/Eastern");
    EXPECT_EQ(gateway_zone("20250102 09:30:00 Europe/Zurich"), "Europe/Zurich");
    // A descriptive name of several words is everything after the time, not just the next word.
    // This one is recognised and becomes UTC; the one below is not, and takes the same New York
    // default as an empty text.
    EXPECT_EQ(gateway_zone("20250323 22:21:01 Greenwich Mean Time"), "UTC");
    EXPECT_EQ(gateway_zone("20250102 09:30:00 Central European Time"), "America/New_York");
    EXPECT_EQ(gateway_zone(""), "America/New_York");
}

}  // namespace
}  // namespace corvdesk::ibkr
