// Account summary to metrics, the P&L overlay, position entries to positions, account entries.
#include "core/ibkr/account_mapping.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvdesk::ibkr {
namespace {

using ::testing::IsEmpty;

tws::AccountSummaryEntry entry(std::string account, std::string tag, std::string value,
                               std::string currency = "USD") {
    // The leading 7 is the same in each entry, so no expectation here can depend on it.
    return {7, std::move(account), std::move(tag), std::move(value), std::move(currency)};
}

TEST(SummaryTags, ThirtyTagsInRequestOrder) {
    std::vector<std::string> tags;
    std::string_view rest = kSummaryTags;
    // Each pass cuts off the text before the next comma. With no comma left, substr(0, npos) takes
    // the remainder and `rest` becomes empty, which ends the loop. Two commas in a row would show
    // up as an empty tag and raise the count.
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        tags.emplace_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    // Stops the test here on a wrong count, since the lines below index up to tags[20]. Together
    // they sample the order at positions 0, 10, 20 and 29; two tags swapped between those
    // positions would go unnoticed.
    ASSERT_EQ(tags.size(), 30u);
    EXPECT_EQ(tags.front(), "AccountType");
    EXPECT_EQ(tags[10], "RegTMargin");
    EXPECT_EQ(tags[20], "FullExcessLiquidity");
    EXPECT_EQ(tags.back(), "$LEDGER:ALL");
}

TEST(MetricsFromSummary, EveryMappedTagFillsItsField) {
    // The mapped tags carry the distinct values 1 to 9, so a value that lands in the wrong field
    // shows up in the comparison.
    const std::vector<tws::AccountSummaryEntry> entries = {
        entry("DU1", "AccountType", "INDIVIDUAL", ""),
        entry("DU1", "AvailableFunds", "1"),
        entry("DU1", "UnrealizedPnL", "2"),
        entry("DU1", "EquityWithLoanValue", "3"),
        entry("DU1", "InitMarginReq", "4"),
        entry("DU1", "MaintMarginReq", "5"),
        entry("DU1", "NetLiquidation", "6"),
        entry("DU1", "TotalCashValue", "7"),
        entry("DU1", "BuyingPower", "8"),
        entry("DU1", "RealizedPnL", "9"),
        entry("DU1", "SettledCash", "10"),  // asked for, but no field takes it
        entry("DU1", "Leverage", "not a number"),
    };
    // Settled funds stay unset in the expectation although the entries carry a SettledCash of 10.
    AccountMetrics expected;
    expected.available_funds = 1;
    expected.open_pl = 2;
    expected.equity = 3;
    expected.initial_margin = 4;
    expected.maintenance_margin = 5;
    expected.net_liquidation = 6;
    expected.cash_without_loan = 7;
    expected.stock_buying_power = 8;
    expected.day_closed_pl = 9;
    EXPECT_EQ(metrics_from_summary(entries, "DU1"), expected);
}

TEST(MetricsFromSummary, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<tws::AccountSummaryEntry> entries;
        // nullopt means that no entry of the account gave a usable number, which is a different
        // result from metrics whose fields are all empty.
        std::optional<AccountMetrics> expected;
    };
    AccountMetrics usd_cash;
    usd_cash.cash_without_loan = 1000.5;
    // Serves two cases in which an equity of -12.25 must survive beside entries that leave no
    // trace. In the sentinel case, 1.7976931348623157E308 is the largest finite double, so a check
    // for finiteness alone would let it through.
    AccountMetrics equity_only;
    equity_only.equity = -12.25;
    const std::vector<Case> cases = {
        {"nothing at all", {}, std::nullopt},
        {"only another account: no metrics, not empty metrics",
         {entry("DU2", "NetLiquidation", "100"), entry("DU2", "EquityWithLoanValue", "90")},
         std::nullopt},
        {"account compared exactly", {entry("du1", "NetLiquidation", "100")}, std::nullopt},
        {"only values that are not numbers",
         {entry("DU1", "AccountType", "INDIVIDUAL", "")},
         std::nullopt},
        {"base currency first, then USD: the last value wins",
         {entry("DU1", "TotalCashValue", "900", "BASE"), entry("DU1", "TotalCashValue", "1000.5")},
         usd_cash},
        {"negative value and another account mixed in",
         {entry("DU2", "EquityWithLoanValue", "5"), entry("DU1", "EquityWithLoanValue", "-12.25")},
         equity_only},
        {"no-value sentinel and non-finite values are nothing to show",
         {entry("DU1", "NetLiquidation", "1.7976931348623157E308"),
          entry("DU1", "AvailableFunds", "inf"), entry("DU1", "Cushion", "nan"),
          entry("DU1", "EquityWithLoanValue", "-12.25")},
         equity_only},
    };
    for (const Case& c : cases)
        EXPECT_EQ(metrics_from_summary(c.entries, "DU1"), c.expected) << c.name;
}

TEST(OverlayPnl, UpdateValuesReplaceTheSummaryOnes) {
    // Open and closed P&L start at 10 and 20, values that no update below contains, so a summary
    // value that was kept by mistake is recognisable.
    AccountMetrics fetched;
    fetched.equity = 50'000;
    fetched.open_pl = 10;
    fetched.day_closed_pl = 20;
    fetched.settled_funds = 1;  // never set by the summary, but cleared all the same
    fetched.day_open_pl = 2;

    struct Case {
        const char* name;
        std::optional<AccountMetrics> fetched;
        tws::PnlUpdate update;
        // The expected columns run in another order than the update. After its leading 1, an
        // update lists the day's net, the unrealised and the realised value: {1, 5.5, -3.25, 2.0}
        // must give open -3.25, closed 2.0 and net 5.5.
        std::optional<double> equity, open_pl, day_closed_pl, day_net_pl;
    };
    const std::vector<Case> cases = {
        {"all three values", fetched, {1, 5.5, -3.25, 2.0}, 50'000, -3.25, 2.0, 5.5},
        {"no realised value: 0", fetched, {1, 5.5, 7.0, std::nullopt}, 50'000, 7.0, 0.0, 5.5},
        {"no unrealised value: empty even though the summary had one",
         fetched,
         {1, 5.5, std::nullopt, 1.0},
         50'000,
         std::nullopt,
         1.0,
         5.5},
        {"no fetched metrics",
         std::nullopt,
         {1, std::nullopt, std::nullopt, std::nullopt},
         std::nullopt,
         std::nullopt,
         0.0,
         std::nullopt},
    };
    for (const Case& c : cases) {
        AccountMetrics metrics = overlay_pnl(c.fetched, c.update);
        EXPECT_EQ(metrics.equity, c.equity) << c.name;
        EXPECT_EQ(metrics.open_pl, c.open_pl) << c.name;
        EXPECT_EQ(metrics.day_closed_pl, c.day_closed_pl) << c.name;
        EXPECT_EQ(metrics.day_net_pl, c.day_net_pl) << c.name;
        // Holds for each row: the fetched 1 and 2 must not come through the overlay, whereas the
        // fetched equity of 50'000 does.
        EXPECT_EQ(metrics.settled_funds, std::nullopt) << c.name;
        EXPECT_EQ(metrics.day_open_pl, std::nullopt) << c.name;
    }
}

// Builds a stock position; `size` is signed, with a negative value for a short one.
tws::PositionEntry position_entry(std::string account, std::int64_t con_id, std::string symbol,
                                  double size, double avg_cost) {
    tws::PositionEntry e;
    e.account = std::move(account);
    e.contract.con_id = con_id;
    e.contract.symbol = std::move(symbol);
    e.contract.sec_type = "STK";
    e.position = size;
    e.avg_cost = avg_cost;
    return e;
}

TEST(PositionsFromEntries, ShortPositionFields) {
    std::vector<Position> positions =
        positions_from_entries({position_entry("DU1", 76792991, "TSLA", -100, 12.5)}, "DU1");
    Position expected;
    // The uid joins account and contract id with a hyphen. The position key below takes the same
    // id as text, not as a number.
    expected.uid = "DU1-76792991";
    expected.account_id = "DU1";
    expected.position_key = PositionKey{"76792991", "TSLA"};
    expected.quantity = -100;
    // Cost uses the absolute size, |-100| * 12.5 = 1250, so it is positive for a short position
    // too, while the quantity keeps its sign.
    expected.cost = 1250;
    expected.cost_basis = 12.5;
    expected.symbol = "TSLA";
    EXPECT_THAT(positions, ::testing::ElementsAre(expected));
}

TEST(PositionsFromEntries, OtherAccountsAndClosedPositionsAreSkipped) {
    // DDD's -0.0 compares equal to zero and so counts as closed. EEE's 0.5 shows that a fraction
    // of a share is still an open position and is not rounded away.
    const std::vector<tws::PositionEntry> entries = {
        position_entry("DU1", 1, "AAA", 10, 2),  position_entry("DU2", 2, "BBB", 5, 1),
        position_entry("DU1", 3, "CCC", 0, 7),   position_entry("DU1", 4, "DDD", -0.0, 7),
        position_entry("DU1", 5, "EEE", 0.5, 4),
    };
    std::vector<Position> positions = positions_from_entries(entries, "DU1");
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].symbol, "AAA");
    // 10 * 2 = 20 here and 0.5 * 4 = 2 for EEE, which also shows that the surviving entries keep
    // their input order.
    EXPECT_EQ(positions[0].cost, 20);
    EXPECT_EQ(positions[1].symbol, "EEE");
    EXPECT_EQ(positions[1].cost, 2);
    EXPECT_THAT(positions_from_entries(entries, "DU3"), IsEmpty());

    // A "no value" average cost leaves cost and cost basis absent rather than 309 digits.
    const auto unknown_cost =
        positions_from_entries({position_entry("DU1", 6, "FFF", 3, 1.7976931348623157e308)}, "DU1");
    // Only the two cost fields are dropped; the position itself stays with its quantity, because
    // the holding is known even when its price is not.
    ASSERT_EQ(unknown_cost.size(), 1u);
    EXPECT_EQ(unknown_cost[0].quantity, 3);
    EXPECT_EQ(unknown_cost[0].cost, std::nullopt);
    EXPECT_EQ(unknown_cost[0].cost_basis, std::nullopt);
}

TEST(AccountInfo, PaperExactlyWhenTheIdBeginsWithDU) {
    // The bare "DU" marks the shortest id that counts as paper. "du123" fails on case and "XDU1"
    // because the prefix is not at the start.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"DU123", true}, {"DU", true}, {"U123", false}, {"du123", false}, {"XDU1", false}};
    for (const auto& [id, paper] : cases) {
        AccountInfo info = account_info(id);
        EXPECT_EQ(info.id, id);
        EXPECT_EQ(info.account_code, id);
        EXPECT_EQ(info.currency, "USD");
        EXPECT_EQ(info.paper_money, paper) << id;
        EXPECT_EQ(info.cash_type, std::nullopt);
        EXPECT_EQ(info.trade_asset_types, std::nullopt);
    }
}

}  // namespace
}  // namespace corvdesk::ibkr
