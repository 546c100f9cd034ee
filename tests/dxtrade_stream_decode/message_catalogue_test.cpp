/*
 * Sends stream message bodies through the whole decoding path and checks what comes out. Each test
 * wraps a JSON body and its type name with envelope(), turns it into one stream event with
 * decode_one(), then inspects that event or the broker events that to_broker_events() makes of it.
 * The table settles which bodies can be read for a given type, and the later tests check the
 * resulting values: defaults, dropped entries and order. No state is shared between tests, though
 * one reads the clock and one captures standard error.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dxtrade/stream/frame_decoder.hpp"
#include "core/dxtrade/stream/stream_diagnostics.hpp"
#include "core/util/time_text.hpp"
#include "decode_helpers.hpp"

namespace corvdesk::dxtrade {
namespace {

using testing::as;
using testing::decode_one;
using testing::envelope;

// One row of the table. The name becomes part of the test's name, so it must be unique in the
// suite and hold only letters, digits and underscores. A label equal to type says that the body is
// expected to be refused.
struct BodyCase {
    std::string name;
    std::string type;
    std::string body;
    std::string label;  // the variant's name, or the type itself when the body did not read
};

// Holds no state; it exists so that the table can be attached to a suite.
class CatalogueBody : public ::testing::TestWithParam<BodyCase> {};

// A body that can't be read is not reported as an error: it becomes Unknown, which keeps the type
// text as its label. Comparing labels is therefore enough to tell the outcomes apart, since
// variant names and wire types are spelled differently. For example, ORDERS with an empty array
// gives "Orders", while ORDERS with an object gives "ORDERS".
TEST_P(CatalogueBody, DecodesOrFallsBackToUnknown) {
    const auto& c = GetParam();
    const auto event = decode_one(envelope(c.type, c.body));
    EXPECT_EQ(message_label(event), c.label) << c.body;
    // The check runs one way only. A body that was read may also give no broker events, as
    // summaries do, so an empty result does not prove that decoding fell back.
    if (std::holds_alternative<stream_event::Unknown>(event)) {
        EXPECT_TRUE(to_broker_events(event).empty());
    }
}

// Near-identical rows mark where reading stops. An account with a null id is read, one with no id
// key is not. A missing account list is fine, a null one is refused. One bad order, whose orderId
// is a number, refuses the whole array rather than just that entry. The huge volume is 2^63, one
// more than a signed 64-bit integer can hold. Locate updates need a non-empty id or requestId, and
// a repeated key is refused. The last row is well formed and even says REJECTED, but its category
// is INFO, so no rejection is found and it falls back.
INSTANTIATE_TEST_SUITE_P(
    Bodies, CatalogueBody,
    ::testing::Values(
        BodyCase{"AccountsEmptyObject", "ACCOUNTS", "{}", "Accounts"},
        BodyCase{"AccountsPositional", "ACCOUNTS", R"([null,[{"id":1}]])", "Accounts"},
        BodyCase{"AccountsShortArray", "ACCOUNTS", "[null]", "ACCOUNTS"},
        BodyCase{"AccountWithoutId", "ACCOUNTS", R"({"availableAccounts":[{"accountCode":"X"}]})",
                 "ACCOUNTS"},
        BodyCase{"AccountWithNullId", "ACCOUNTS", R"({"currentAccount":{"id":null}})", "Accounts"},
        BodyCase{"AccountsNullList", "ACCOUNTS", R"({"availableAccounts":null})", "ACCOUNTS"},
        BodyCase{"SwitchedNeverFails", "ACCOUNT_SWITCHED", "5", "AccountSwitched"},
        BodyCase{"MetricsNull", "ACCOUNT_METRICS", R"({"allMetrics":null})", "ACCOUNT_METRICS"},
        BodyCase{"MetricsAbsent", "ACCOUNT_METRICS", "{}", "ACCOUNT_METRICS"},
        BodyCase{"MetricsPresent", "ACCOUNT_METRICS", R"({"allMetrics":{"equity":1}})",
                 "AccountMetrics"},
        BodyCase{"MetricsWrongType", "ACCOUNT_METRICS", R"({"allMetrics":{"equity":"1"}})",
                 "ACCOUNT_METRICS"},
        BodyCase{"OrdersObject", "ORDERS", R"({"orderId":"1"})", "ORDERS"},
        BodyCase{"OrdersEmpty", "ORDERS", "[]", "Orders"},
        BodyCase{"OrdersOneBad", "ORDERS", R"([{"orderId":"1"},{"orderId":2}])", "ORDERS"},
        BodyCase{"PositionsObject", "POSITIONS", "{}", "POSITIONS"},
        BodyCase{"QuoteIntegerDate", "QUOTE", R"([{"symbol":"A","date":1.5}])", "QUOTE"},
        BodyCase{"QuoteTextSymbolOnly", "QUOTE", R"([{"symbol":7}])", "QUOTE"},
        BodyCase{"TradeHugeVolume", "TRADE", R"([{"symbol":"A","volume":9223372036854775808}])",
                 "TRADE"},
        BodyCase{"SummaryNaNText", "SUMMARY", R"([{"dayHigh":"NaN","dayLow":"nan"}])", "Summaries"},
        BodyCase{"SummaryNumericText", "SUMMARY", R"([{"dayOpen":"12.5","prevDayClose":3}])",
                 "Summaries"},
        BodyCase{"SummaryBadText", "SUMMARY", R"([{"dayHigh":"abc"}])", "SUMMARY"},
        BodyCase{"SummaryBoolean", "SUMMARY", R"([{"dayHigh":true}])", "SUMMARY"},
        BodyCase{"DestinationsAbsent", "SHORT_LOCATE_DESTINATIONS", "{}",
                 "ShortLocateDestinations"},
        BodyCase{"DestinationsNotText", "SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":[1]})",
                 "SHORT_LOCATE_DESTINATIONS"},
        BodyCase{"LocateOrderTextId", "SHORT_LOCATE_ORDER", R"([{"orderId":"12"}])",
                 "SHORT_LOCATE_ORDER"},
        BodyCase{"LocateOrderAllDefaulted", "SHORT_LOCATE_ORDER", "[{}]", "ShortLocateOrders"},
        BodyCase{"LocateQuoteRequestIdOnly", "SHORT_LOCATE_QUOTE", R"({"requestId":"R1"})",
                 "ShortLocateUpdate"},
        BodyCase{"LocateStatusNoIds", "SHORT_LOCATE_STATUS", R"({"status":"QUOTED"})",
                 "SHORT_LOCATE_STATUS"},
        BodyCase{"LocateRequestEmptyIds", "SHORT_LOCATE_REQUEST", R"({"id":"","requestId":""})",
                 "SHORT_LOCATE_REQUEST"},
        BodyCase{"LocateUpdateRepeatedKey", "SHORT_LOCATE_UPDATE", R"({"id":"1","id":"2"})",
                 "SHORT_LOCATE_UPDATE"},
        BodyCase{"InstrumentsEmpty", "INSTRUMENTS", "[]", "Instruments"},
        BodyCase{"RoutesNested", "RAVO_DEFAULT_BROKERAGE_ROUTING",
                 R"({"defaultRoutes":{"A1":{"STOCK":"SMART"}}})", "DefaultRoutes"},
        BodyCase{"RoutesMissing", "RAVO_DEFAULT_BROKERAGE_ROUTING", "{}",
                 "RAVO_DEFAULT_BROKERAGE_ROUTING"},
        BodyCase{"RoutesNumberRoute", "RAVO_DEFAULT_BROKERAGE_ROUTING",
                 R"({"defaultRoutes":{"A1":{"STOCK":1}}})", "RAVO_DEFAULT_BROKERAGE_ROUTING"},
        BodyCase{"SettingsTexts", "USER_SETTINGS", R"({"settings":{"a":"b"}})", "UserSettings"},
        BodyCase{"SettingsNumber", "USER_SETTINGS", R"({"settings":{"a":"b","n":1}})",
                 "USER_SETTINGS"},
        BodyCase{"SettingsRepeatedKey", "USER_SETTINGS", R"({"settings":{"a":"b","a":"c"}})",
                 "USER_SETTINGS"},
        BodyCase{"LadderWithoutSymbol", "LADDER", R"([{"bids":[]}])", "LADDER"},
        BodyCase{
            "LadderLevelWithoutPrice", "LADDER",
            R"([{"orderBookSymbol":{"symbol":"A","modelFilter":"ORDER"},"bids":[{"size":1}]}])",
            "LADDER"},
        BodyCase{"PrintWithoutSize", "TIME_AND_SALE", R"([{"symbol":"A","list":[{"price":1}]}])",
                 "TIME_AND_SALE"},
        BodyCase{"MessageNotArray", "MESSAGE", "{}", "MESSAGE"},
        BodyCase{
            "MessageWithoutRejection", "MESSAGE",
            R"([{"messageCategory":"INFO","parametersTO":{"orderStatus":"REJECTED","rejectReason":"x"}}])",
            "MESSAGE"}),
    [](const auto& info) { return info.param.name; });

// Ids may arrive as a number, a text or null, and all come out as text: 7 and "7" both give "7",
// so the current account can be matched with its entry in the list.
TEST(AccountsMessage, ConvertsIdsByTheAccountTextRule) {
    const auto events = to_broker_events(
        decode_one(envelope("ACCOUNTS",
                            R"({"currentAccount":{"id":7,"accountCode":"C7","paperMoney":true},
            "availableAccounts":[{"id":"7"},{"id":null,"tradeAssetTypes":["STOCK"]}]})")));
    // The whole message becomes a single event holding both the current account and the list. The
    // assertion is fatal because the next line indexes the vector, which is undefined if it is
    // empty.
    ASSERT_EQ(events.size(), 1u);
    const auto& accounts = std::get<event::Accounts>(events[0]);
    ASSERT_TRUE(accounts.current);
    EXPECT_EQ(accounts.current->id, "7");
    EXPECT_EQ(accounts.current->account_code, "C7");
    EXPECT_EQ(accounts.current->paper_money, true);
    ASSERT_EQ(accounts.accounts.size(), 2u);
    EXPECT_EQ(accounts.accounts[0].id, "7");
    // A null id keeps its entry with an empty id instead of dropping it, so code that looks
    // accounts up by id has to expect empty text.
    EXPECT_EQ(accounts.accounts[1].id, "");
    EXPECT_EQ(accounts.accounts[1].trade_asset_types, std::vector<std::string>{"STOCK"});
}

// The third envelope argument is the account of the whole message, and it reaches an order only
// where that order names none. The second order has both an account and a side that disagree with
// what would be derived, which shows that values sent with the order win.
TEST(OrdersMessage, FillsGapsFromTheEnvelope) {
    const auto event = decode_one(envelope(
        "ORDERS",
        R"([{"orderId":"1","quantity":-100,"instruments":{"MSFT":{},"AAPL":{}},"createdTime":0},
            {"orderId":"2","account":"OWN","side":"BUY","quantity":-5}])",
        "42"));
    const auto& orders = as<stream_event::Orders>(event);
    EXPECT_EQ(orders.account_id, "42");
    ASSERT_EQ(orders.orders.size(), 2u);
    EXPECT_EQ(orders.orders[0].account, "42");
    // The instrument is the first key by name, not by position: MSFT is written first in the body,
    // yet AAPL is chosen.
    EXPECT_EQ(orders.orders[0].instrument, "AAPL");
    // The side is derived from the sign of the quantity, so -100 gives SELL.
    EXPECT_EQ(orders.orders[0].side, "SELL");
    // A creation time of 0 is a real time for orders and gives the epoch. Locate orders differ:
    // there 0 counts as missing.
    EXPECT_EQ(orders.orders[0].issue_time, "1970-01-01T00:00:00Z");
    EXPECT_EQ(orders.orders[1].account, "OWN");
    // The quantity is -5, which would give SELL, but the side sent with the order is kept.
    EXPECT_EQ(orders.orders[1].side, "BUY");
}

// The middle entry has a bid but no symbol. It is skipped without an error, and the entries around
// it still give one price update each, in their original order. Contrast this with a wrong value
// type, which refuses the whole body.
TEST(QuoteMessage, DropsEntriesWithoutSymbolAndKeepsTheRest) {
    const auto events = to_broker_events(decode_one(envelope(
        "QUOTE",
        R"([{"symbol":"A","bid":1.5,"ask":1.6,"markPrice":1.55,"date":99},{"bid":2},{"symbol":"B"}])")));
    ASSERT_EQ(events.size(), 2u);
    // The fourth value is the last price, filled here from markPrice, and the empty one at the end
    // is the volume, which quotes don't carry.
    EXPECT_EQ(std::get<event::PriceUpdate>(events[0]).quote,
              (PriceQuote{"A", 1.5, 1.6, 1.55, 99, std::nullopt}));
    EXPECT_EQ(std::get<event::PriceUpdate>(events[1]).quote.symbol, "B");
}

// Trades fill the same PriceQuote as quotes do, but leave bid and ask empty, so a consumer must
// not read empty as zero. The per-trade quantity of 5 and the direction are left out; the 300
// comes from volume.
TEST(TradeMessage, CarriesLastTimeAndVolume) {
    const auto events = to_broker_events(decode_one(envelope(
        "TRADE",
        R"([{"symbol":"A","last":10.25,"volume":300,"quantity":5,"time":1000,"lastDirection":1}])")));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<event::PriceUpdate>(events[0]).quote,
              (PriceQuote{"A", std::nullopt, std::nullopt, 10.25, 1000, 300}));
}

// A summary is read successfully, as the table shows, yet it is not passed on as a price.
TEST(SummaryMessage, GivesNoPriceUpdates) {
    EXPECT_TRUE(to_broker_events(decode_one(envelope("SUMMARY", R"([{"symbol":"A","dayHigh":5}])")))
                    .empty());
}

// Only the first book survives. The second has another model, and the third is dropped because the
// filter is compared with exact case, so "order" does not match "ORDER".
TEST(LadderMessage, KeepsOnlyOrderModelBooks) {
    const auto events = to_broker_events(decode_one(envelope("LADDER", R"([
        {"orderBookSymbol":{"symbol":"A","modelFilter":"ORDER"},
         "bids":[{"price":10.5,"size":300,"marketMakerTOs":[{"exchangeCode":"NSDQ","size":200},
                                                           {"exchangeCode":"ARCA"}]}],
         "asks":[{"price":10.6}]},
        {"orderBookSymbol":{"symbol":"A","modelFilter":"MM"},"bids":[{"price":1}]},
        {"orderBookSymbol":{"symbol":"B","modelFilter":"order"}}])")));
    ASSERT_EQ(events.size(), 1u);
    const auto& ladder = std::get<event::LadderUpdate>(events[0]);
    EXPECT_EQ(ladder.symbol, "A");
    // A market maker without a size is kept with size 0.
    const std::vector<LadderLevel> bids{
        {10.5, 300, {{"NSDQ", 200}, {"ARCA", 0}}},
    };
    EXPECT_EQ(ladder.bids, bids);
    // The ask level gives only a price, so its size becomes 0 and its maker list is empty.
    EXPECT_EQ(ladder.asks, (std::vector<LadderLevel>{{10.6, 0, {}}}));
}

// Each print becomes its own event that repeats the symbol of the group it came from. Groups keep
// their order and so do the prints inside them; B has no list and adds nothing.
TEST(TimeAndSaleMessage, FlattensPrintsInOrder) {
    const auto events = to_broker_events(decode_one(envelope("TIME_AND_SALE", R"([
        {"symbol":"A","list":[{"time":1,"exchangeCode":"Q","price":1.5,"size":10,"type":"T"},
                              {"price":1.6,"size":20}]},
        {"symbol":"B"},
        {"symbol":"C","list":[{"time":3,"price":3,"size":30}]}])")));
    std::vector<event::TimeAndSales> prints;
    // std::get throws if an event is of another kind, so a stray event fails the test instead of
    // being skipped.
    for (const auto& e : events) prints.push_back(std::get<event::TimeAndSales>(e));
    // The second print lacks a time and an exchange code, which become 0 and empty text.
    const std::vector<event::TimeAndSales> expected{
        {"A", "Q", 1, 1.5, 10},
        {"A", "", 0, 1.6, 20},
        {"C", "", 3, 3.0, 30},
    };
    EXPECT_EQ(prints, expected);
}

// Numeric ids become text with their sign kept. DECLINED is no known state in the order list and
// so gives Pending, although the same word in a status update means Declined.
TEST(ShortLocateOrderMessage, GivesOneUpdatePerRequest) {
    const auto events = to_broker_events(decode_one(
        envelope("SHORT_LOCATE_ORDER",
                 R"([{"orderId":-5,"symbol":"X","state":"LOCATE_FILLED","createdTime":1000},
            {"orderId":6,"symbol":"Y","state":"DECLINED","createdTime":1000}])")));
    ASSERT_EQ(events.size(), 2u);
    const auto& first = std::get<event::ShortLocateUpdate>(events[0]).request;
    const auto& second = std::get<event::ShortLocateUpdate>(events[1]).request;
    EXPECT_EQ(first.id, "-5");
    EXPECT_EQ(first.status, ShortLocateStatus::Accepted);
    EXPECT_EQ(second.id, "6");
    EXPECT_EQ(second.status, ShortLocateStatus::Pending);
}

// The creation time is read from the real clock, so no exact value can be expected. Taking the
// time on both sides of the conversion brackets it, and the inclusive comparisons still hold if
// all three fall in the same second.
TEST(ShortLocateOrderMessage, MissingCreationTimeIsNow) {
    const std::string before = utc_now_text();
    const auto events = to_broker_events(
        decode_one(envelope("SHORT_LOCATE_ORDER", R"([{"orderId":1,"createdTime":0}])")));
    const std::string after = utc_now_text();
    ASSERT_EQ(events.size(), 1u);
    const auto& created_at = std::get<event::ShortLocateUpdate>(events[0]).request.created_at;
    // Same fixed-width form, so text order is time order.
    EXPECT_LE(before, created_at);
    EXPECT_LE(created_at, after);
}

// With no id, the requestId takes its place. No total is sent either, so it is worked out as 500
// shares at 0.02, which is 10.0.
TEST(ShortLocateQuoteMessage, TakesTheRequestIdWhenIdIsMissing) {
    const auto event = decode_one(
        envelope("SHORT_LOCATE_QUOTE", R"({"requestId":"R1","symbol":"XYZ","availableQuantity":500,
                                          "ratePerShare":0.02,"status":"QUOTED"})"));
    const auto& update = as<stream_event::ShortLocateUpdate>(event);
    EXPECT_EQ(update.request.id, "R1");
    EXPECT_EQ(update.request.symbol, "XYZ");
    EXPECT_EQ(update.request.status, ShortLocateStatus::Quoted);
    ASSERT_TRUE(update.request.quote);
    EXPECT_EQ(update.request.quote->total_cost, 10.0);
}

// Empty values survive: account A2 keeps an entry with no routes, and the setting "e" keeps its
// empty text. Dropping them would make "set to nothing" look the same as "not sent".
TEST(RoutesAndSettings, KeepTheirMaps) {
    const auto routes = to_broker_events(
        decode_one(envelope("RAVO_DEFAULT_BROKERAGE_ROUTING",
                            R"({"defaultRoutes":{"A1":{"STOCK":"SMART"},"A2":{}}})")));
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(std::get<event::DefaultRoutes>(routes[0]).routes,
              (RouteTable{{"A1", {{"STOCK", "SMART"}}}, {"A2", {}}}));
    const auto settings =
        to_broker_events(decode_one(envelope("USER_SETTINGS", R"({"settings":{"k":"v","e":""}})")));
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(std::get<event::UserSettings>(settings[0]).settings,
              (SettingsMap{{"k", "v"}, {"e", ""}}));
}

// Six entries give two rejections. The others are skipped one by one: an empty reason, a status of
// FILLED, no parameters, and a plain text instead of an object. None of them refuses the message,
// unlike a bad entry in ORDERS.
TEST(MessageRejections, WriteOneLinePerRejectionWithAReason) {
    const std::string body = R"([
        {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","symbol":"AAPL",
            "rejectReason":"Not enough buying power","orderKey":"K1","orderCode":"C1"}},
        {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","symbol":"MSFT",
            "rejectReason":""}},
        {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"FILLED","symbol":"IBM",
            "rejectReason":"n/a"}},
        {"messageCategory":"TRADE_LOG"},
        "noise",
        {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","symbol":"TSLA",
            "rejectReason":"Halted","orderKey":5,"orderCode":"C3"}}])";
    ::testing::internal::CaptureStderr();
    // Decoding and conversion both run inside the capture, and the text is compared in full, so
    // any other line written to standard error by either step would fail the test.
    const auto events = to_broker_events(decode_one(envelope("MESSAGE", body)));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[ws] ORDER REJECTED: symbol=AAPL reason=Not enough buying power\n"
              "[ws] ORDER REJECTED: symbol=TSLA reason=Halted\n");
    ASSERT_EQ(events.size(), 2u);
    // Both keys are texts here, and orderKey is preferred over orderCode.
    EXPECT_EQ(std::get<event::OrderRejection>(events[0]),
              (OrderRejection{"K1", "AAPL", "Not enough buying power"}));
    // The orderKey is the number 5, not a text, so the id falls back to orderCode, C3.
    EXPECT_EQ(std::get<event::OrderRejection>(events[1]), (OrderRejection{"C3", "TSLA", "Halted"}));
}

}  // namespace
}  // namespace corvdesk::dxtrade
