/*
 * Tests the layer below whole messages: reading single JSON records into wire structs and
 * converting those into model types. A record is first read by a read_* function, which returns
 * either a value or an error text, and then completed by fill_order_gaps() or
 * to_short_locate_request(). Tables cover the defaults and the precedence between competing
 * fields; the tests at the end cover which JSON shapes and value types are accepted. The
 * conversions get the current time as an argument, so their results are fixed.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/dxtrade/stream/wire_reading.hpp"
#include "core/dxtrade/stream/wire_records.hpp"
#include "core/model/record_json.hpp"
#include "core/util/time_text.hpp"
#include "support/parsed_json.hpp"

namespace corvdesk::dxtrade {
namespace {

// Stands in for the current time. It is far from the times used in the inputs, so finding it in a
// result proves that the fallback was taken.
constexpr std::string_view kNow = "2030-01-02T03:04:05Z";

json::Value json(std::string_view text) {
    return test::parsed_json(text);
}

// Milliseconds are rounded down, not towards zero: 999 is still second 0, while -1 belongs to the
// last second of 1969. The text has room for years 0000 to 9999, and one millisecond beyond either
// end gives empty text, as do the extremes of the integer type.
TEST(TimeText, WritesUtcSecondsAndEmptyOutsideFourDigitYears) {
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "1970-01-01T00:00:00Z"},
        {999, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {1'700'000'000'123, "2023-11-14T22:13:20Z"},
        {951'825'600'000, "2000-02-29T12:00:00Z"},
        {253'402'300'799'999, "9999-12-31T23:59:59Z"},
        {253'402'300'800'000, ""},
        {-62'167'219'200'000, "0000-01-01T00:00:00Z"},
        {-62'167'219'200'001, ""},
        {std::numeric_limits<std::int64_t>::max(), ""},
        {std::numeric_limits<std::int64_t>::min(), ""},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(utc_time_text(ms), text) << ms;
}

// The account is the one from the envelope, passed separately from the order's own JSON; empty
// means that the envelope names none.
struct GapCase {
    std::string name;
    std::string order_json;
    std::string account;
    Order expected_fields;  // only the fields the fix-ups may touch
};

class OrderFixUps : public ::testing::TestWithParam<GapCase> {};

// Reading and filling are separate steps: read_order() takes what was sent, and fill_order_gaps()
// then changes the order in place. A read failure ends the test before the result is dereferenced.
// The six fields are compared one by one, so other fields, such as the quantity, don't have to be
// repeated in the expected order.
TEST_P(OrderFixUps, FillOnlyEmptyFields) {
    const auto& c = GetParam();
    auto order = read_order(json(c.order_json));
    ASSERT_TRUE(order.has_value()) << order.error();
    fill_order_gaps(*order, c.account);
    const auto& e = c.expected_fields;
    EXPECT_EQ(order->account, e.account);
    EXPECT_EQ(order->instrument, e.instrument);
    EXPECT_EQ(order->side, e.side);
    EXPECT_EQ(order->tif, e.tif);
    EXPECT_EQ(order->issue_time, e.issue_time);
    EXPECT_EQ(order->transaction_time, e.transaction_time);
}

// Builds an expected order from the six fields in a fixed order. An argument of {} means "no
// value", which is different from "": the first is a field left unfilled, the second a field
// filled with empty text.
Order gaps(std::optional<std::string> account, std::optional<std::string> instrument,
           std::optional<std::string> side, std::optional<std::string> tif,
           std::optional<std::string> issue_time, std::optional<std::string> transaction_time) {
    Order order;
    order.account = std::move(account);
    order.instrument = std::move(instrument);
    order.side = std::move(side);
    order.tif = std::move(tif);
    order.issue_time = std::move(issue_time);
    order.transaction_time = std::move(transaction_time);
    return order;
}

// Rows come mostly in pairs, one where a gap is filled and one where a sent value is kept. An
// instrument comes from the first name in an object, and an array in its place is ignored without
// an error. A quantity of zero counts as a buy. The last fill time is preferred over the modified
// time, even when the latter is 0: 60000 ms gives 00:01:00. In the last row the time doesn't fit
// the text form, so the issue time is present but empty rather than missing.
INSTANTIATE_TEST_SUITE_P(
    Orders, OrderFixUps,
    ::testing::Values(
        GapCase{"NothingToFill", "{}", "", gaps({}, {}, {}, {}, {}, {})},
        GapCase{"AccountFromEnvelope", "{}", "A1", gaps("A1", {}, {}, {}, {}, {})},
        GapCase{"OwnAccountKept", R"({"account":"A2"})", "A1", gaps("A2", {}, {}, {}, {}, {})},
        GapCase{"FirstInstrumentByName", R"({"instruments":{"MSFT":1,"AAPL":2}})", "",
                gaps({}, "AAPL", {}, {}, {}, {})},
        GapCase{"EmptyInstrumentsObject", R"({"instruments":{}})", "",
                gaps({}, {}, {}, {}, {}, {})},
        GapCase{"InstrumentsArrayIgnored", R"({"instruments":["MSFT"]})", "",
                gaps({}, {}, {}, {}, {}, {})},
        GapCase{"OwnInstrumentKept", R"({"instrument":"IBM","instruments":{"AAPL":1}})", "",
                gaps({}, "IBM", {}, {}, {}, {})},
        GapCase{"NegativeQuantitySells", R"({"quantity":-100})", "",
                gaps({}, {}, "SELL", {}, {}, {})},
        GapCase{"ZeroQuantityBuys", R"({"quantity":0})", "", gaps({}, {}, "BUY", {}, {}, {})},
        GapCase{"OwnSideKept", R"({"quantity":-1,"side":"BUY"})", "",
                gaps({}, {}, "BUY", {}, {}, {})},
        GapCase{"TifFromTimeInForce", R"({"timeInForce":"GTC"})", "",
                gaps({}, {}, {}, "GTC", {}, {})},
        GapCase{"OwnTifKept", R"({"tif":"DAY","timeInForce":"GTC"})", "",
                gaps({}, {}, {}, "DAY", {}, {})},
        GapCase{"IssueTimeFromZeroCreatedTime", R"({"createdTime":0})", "",
                gaps({}, {}, {}, {}, "1970-01-01T00:00:00Z", {})},
        GapCase{"OwnIssueTimeKept", R"({"createdTime":0,"issueTime":"x"})", "",
                gaps({}, {}, {}, {}, "x", {})},
        GapCase{"TransactionFromLastFill", R"({"lastFillTime":60000,"modifiedTime":0})", "",
                gaps({}, {}, {}, {}, {}, "1970-01-01T00:01:00Z")},
        GapCase{"TransactionFromModified", R"({"modifiedTime":120000})", "",
                gaps({}, {}, {}, {}, {}, "1970-01-01T00:02:00Z")},
        GapCase{"TimeOutOfRangeGivesEmptyText", R"({"createdTime":9223372036854775807})", "",
                gaps({}, {}, {}, {}, "", {})}),
    [](const auto& info) { return info.param.name; });

// Words are matched whole and with exact case, so "expired" is not EXPIRED. Words that are not
// recognised give Pending, and here DECLINED is one of them.
TEST(LocateStatusWords, OrderListStates) {
    const std::vector<std::pair<std::string, ShortLocateStatus>> cases{
        {"PRICE_INQUIRED", ShortLocateStatus::Pending},
        {"LOCATE_OFFER_RECEIVED", ShortLocateStatus::Quoted},
        {"LOCATE_OFFER_ACCEPTED", ShortLocateStatus::Accepted},
        {"LOCATE_FILLED", ShortLocateStatus::Accepted},
        {"REJECTED", ShortLocateStatus::Failed},
        {"EXPIRED", ShortLocateStatus::Expired},
        {"DECLINED", ShortLocateStatus::Pending},
        {"", ShortLocateStatus::Pending},
        {"expired", ShortLocateStatus::Pending},
    };
    for (const auto& [word, status] : cases)
        EXPECT_EQ(status_from_locate_state(word), status) << word;
}

// Status updates use a different vocabulary from the order list, so the two mappings can't be
// swapped: DECLINED is known here and gives Declined. Being turned down by the user (Declined) is
// kept apart from REJECTED, which gives Failed. CANCELLED is not recognised and stays Pending.
TEST(LocateStatusWords, UpdateStatuses) {
    using enum ShortLocateStatus;
    const std::vector<std::pair<std::string, ShortLocateStatus>> cases{
        {"PENDING", Pending},
        {"SUBMITTED", Pending},
        {"PROCESSING", Pending},
        {"QUOTED", Quoted},
        {"OFFER", Quoted},
        {"AVAILABLE", Quoted},
        {"ACCEPTED", Accepted},
        {"FILLED", Accepted},
        {"CONFIRMED", Accepted},
        {"DECLINED", Declined},
        {"REJECTED_BY_USER", Declined},
        {"EXPIRED", Expired},
        {"TIMEOUT", Expired},
        {"FAILED", Failed},
        {"REJECTED", Failed},
        {"ERROR", Failed},
        {"CANCELLED", Pending},
        {"", Pending},
    };
    for (const auto& [word, status] : cases) {
        EXPECT_EQ(status_from_request_status(word), status) << word;
    }
}

// The entry is one element of the order list, and the expected request is compared as a whole,
// including fields that should stay at their defaults.
struct OrderWireCase {
    std::string name;
    std::string entry;
    ShortLocateRequest expected;
};

class LocateOrderConversion : public ::testing::TestWithParam<OrderWireCase> {};

// The conversion needs the wire struct, so a failed read stops the test first and prints its
// error. The time passed in is used only when the entry has no creation time.
TEST_P(LocateOrderConversion, BuildsTheRequest) {
    const auto& c = GetParam();
    const auto wire = read_short_locate_order_wire(json(c.entry));
    ASSERT_TRUE(wire.has_value()) << wire.error();
    EXPECT_EQ(to_short_locate_request(*wire, kNow), c.expected);
}

// The first row shows that expiresIn is a point in time, not a duration: 60000 gives 00:01:00,
// where adding it to the creation time of 1000 would give 00:01:01. An offer quantity of 0 means
// no quote, even with a price and a total present. Zero also means "missing" for the two times:
// createdTime 0 gives the current time and expiresIn 0 gives empty text, while createdTime 1 is a
// real time, rounded down to the epoch.
INSTANTIATE_TEST_SUITE_P(
    Entries, LocateOrderConversion,
    ::testing::Values(
        OrderWireCase{
            "QuotedWithOffer",
            R"({"orderId":17,"symbol":"XYZ","requestedQuantity":100,"provider":"LOC1",
                          "state":"LOCATE_OFFER_RECEIVED","offerQuantity":100,"offerPrice":0.03,
                          "totalPrice":3.0,"expiresIn":60000,"createdTime":1000})",
            {"17", "XYZ", 100, "LOC1", ShortLocateStatus::Quoted,
             ShortLocateQuote{100, 0.03, 3.0, "1970-01-01T00:01:00Z"}, "1970-01-01T00:00:01Z"}},
        OrderWireCase{
            "ZeroOfferHasNoQuote",
            R"({"orderId":1,"offerQuantity":0,"offerPrice":0.5,"totalPrice":9,
                          "createdTime":0})",
            {"1", "", 0, "", ShortLocateStatus::Pending, std::nullopt, std::string(kNow)}},
        OrderWireCase{"NoExpiryGivesEmptyText",
                      R"({"orderId":2,"offerQuantity":5,"expiresIn":0,
                                                    "state":"REJECTED","createdTime":1})",
                      {"2", "", 0, "", ShortLocateStatus::Failed, ShortLocateQuote{5, 0, 0, ""},
                       "1970-01-01T00:00:00Z"}}),
    [](const auto& info) { return info.param.name; });

// No expected value means that the body can be read but yields no request.
struct UpdateCase {
    std::string name;
    std::string body;
    std::optional<ShortLocateRequest> expected;
};

class LocateUpdateConversion : public ::testing::TestWithParam<UpdateCase> {};

// Reading and converting can fail in different ways: a malformed body is a read error, while a
// well-formed one without a usable id passes the read and converts to nothing.
TEST_P(LocateUpdateConversion, BuildsTheRequest) {
    const auto& c = GetParam();
    const auto body = read_short_locate_update_body(json(c.body));
    ASSERT_TRUE(body.has_value()) << body.error();
    EXPECT_EQ(to_short_locate_request(*body, kNow), c.expected);
}

// A missing total is quantity times rate: 500 x 0.02 and 200 x 0.05 both give 10.0. The third row
// settles precedence: requestedQuantity 10 beats quantity 99, ratePerShare 2 beats rate 1, and the
// text expiry beats the numeric one. Its total stays 7.5 as sent, although 10 x 2 is 20. Unlike in
// the order list, a time of 0 is taken literally here and gives the epoch. An empty id counts as
// missing, so requestId is tried next; with neither there is no request.
INSTANTIATE_TEST_SUITE_P(
    Bodies, LocateUpdateConversion,
    ::testing::Values(
        UpdateCase{"TotalCostFromQuantityTimesRate",
                   R"({"id":"Q1","symbol":"XYZ","availableQuantity":500,"ratePerShare":0.02})",
                   ShortLocateRequest{"Q1", "XYZ", 0, "", ShortLocateStatus::Pending,
                                      ShortLocateQuote{500, 0.02, 10.0, ""}, std::string(kNow)}},
        UpdateCase{"RateOnlyUsesRequestedQuantity",
                   R"({"id":"Q2","quantity":200,"rate":0.05,"expirationTime":0,"createdTime":0,
                       "destination":"D","status":"OFFER"})",
                   ShortLocateRequest{"Q2", "", 200, "D", ShortLocateStatus::Quoted,
                                      ShortLocateQuote{200, 0.05, 10.0, "1970-01-01T00:00:00Z"},
                                      "1970-01-01T00:00:00Z"}},
        UpdateCase{"RatePerShareBeatsRateAndTextExpiryBeatsTime",
                   R"({"id":"Q3","requestedQuantity":10,"quantity":99,"rate":1,"ratePerShare":2,
                       "totalCost":7.5,"expiresAt":"soon","expirationTime":0})",
                   ShortLocateRequest{"Q3", "", 10, "", ShortLocateStatus::Pending,
                                      ShortLocateQuote{10, 2.0, 7.5, "soon"}, std::string(kNow)}},
        UpdateCase{"NoQuoteFieldsNoQuote", R"({"requestId":"R1","status":"TIMEOUT"})",
                   ShortLocateRequest{"R1", "", 0, "", ShortLocateStatus::Expired, std::nullopt,
                                      std::string(kNow)}},
        UpdateCase{"EmptyIdFallsBackToRequestId", R"({"id":"","requestId":"R2"})",
                   ShortLocateRequest{"R2", "", 0, "", ShortLocateStatus::Pending, std::nullopt,
                                      std::string(kNow)}},
        UpdateCase{"NoIdsNoRequest", R"({"symbol":"XYZ"})", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// A record may also be sent as an array whose elements stand for its fields in order. The first
// element is then the current account and the second the list.
TEST(WireRecordShapes, PositionalFormAndItsLengthError) {
    const auto body = read_accounts_body(json(R"([{"id":1},[]])"));
    ASSERT_TRUE(body.has_value()) << body.error();
    ASSERT_TRUE(body->current_account);
    EXPECT_EQ(account_text(body->current_account->id), "1");

    // The array must have both elements. A short one is an error and is not filled up with
    // defaults, unlike an object with missing keys.
    const auto short_body = read_accounts_body(json(R"([{"id":1}])"));
    ASSERT_FALSE(short_body.has_value());
    // Only this part of the message is fixed, so the words around it may change freely.
    EXPECT_NE(short_body.error().find("struct AccountsBody with 2 elements"), std::string::npos)
        << short_body.error();
}

// Integer fields take only integers: 5.0 is refused for a date although its value is whole. Price
// fields also take integers and null, but not numbers written as text. A quote in array form has
// exactly five elements in these cases, so a sixth is refused.
TEST(WireRecordShapes, StrictValueTypes) {
    const std::vector<std::pair<std::string, bool>> quote_entries{
        {R"({"symbol":"A","date":5})", true},
        {R"({"symbol":"A","date":5.0})", false},
        {R"({"symbol":"A","date":"5"})", false},
        {R"({"symbol":"A","bid":5})", true},
        {R"({"symbol":"A","bid":null,"ask":null})", true},
        {R"({"symbol":"A","bid":"5"})", false},
        {R"({"symbol":"A","symbol":"B"})", false},
        {R"(["A",1,2,3,4])", true},
        {R"(["A",1,2,3,4,5])", false},
        {R"("A")", false},
    };
    for (const auto& [entry, ok] : quote_entries) {
        EXPECT_EQ(read_quote_wire(json(entry)).has_value(), ok) << entry;
    }
    // The refused time is 2^63, one above the largest signed 64-bit value; it must not wrap to a
    // negative time. A repeated key is refused even when the record has no such field, as x shows.
    // The array form of a trade has six elements, one more than a quote.
    const std::vector<std::pair<std::string, bool>> trade_entries{
        {R"({"symbol":"A","last":5,"volume":1,"quantity":2,"time":3,"lastDirection":-1})", true},
        {R"({"symbol":"A","volume":1.5})", false},
        {R"({"symbol":"A","time":9223372036854775808})", false},
        {R"({"symbol":"A","last":true})", false},
        {R"({"x":1,"symbol":"A","x":1})", false},
        {R"(["A",1,2,3,4,5])", true},
    };
    for (const auto& [entry, ok] : trade_entries) {
        EXPECT_EQ(read_trade_wire(json(entry)).has_value(), ok) << entry;
    }
    // The errors name the field and the record, whichever way the record was read.
    EXPECT_EQ(
        read_quote_wire(json(R"({"symbol":"A","date":5.5})")).error(),
        "invalid type: floating point `5.5`, expected i64 at field `date` of struct QuoteWire");
    EXPECT_EQ(read_trade_wire(json(R"({"symbol":"A","symbol":"B"})")).error(),
              "duplicate field `symbol` in struct TradeWire");
}

// Summaries accept numbers written as text, which quotes refuse. NaN in either case and null both
// come out as no value, so a NaN never reaches later arithmetic or comparisons from these inputs.
TEST(WireRecordShapes, LenientFloatsOfSummaries) {
    const std::vector<std::pair<std::string, std::optional<double>>> ok{
        {R"({"dayHigh":"NaN"})", std::nullopt}, {R"({"dayHigh":"nan"})", std::nullopt},
        {R"({"dayHigh":"12.5"})", 12.5},        {R"({"dayHigh":"-3"})", -3.0},
        {R"({"dayHigh":"+1e2"})", 100.0},       {R"({"dayHigh":7})", 7.0},
        {R"({"dayHigh":null})", std::nullopt},
    };
    for (const auto& [entry, value] : ok) {
        const auto summary = read_summary_wire(json(entry));
        ASSERT_TRUE(summary.has_value()) << entry;
        EXPECT_EQ(summary->day_high, value) << entry;
    }
    // Leniency ends at text that isn't a number from start to end: "12x" is not read as 12, and
    // empty text is an error, not a missing value. Other JSON types are refused as well, so true
    // does not become 1.
    for (const std::string entry :
         {R"({"dayHigh":"abc"})", R"({"dayHigh":"12x"})", R"({"dayHigh":""})",
          R"({"dayHigh":true})", R"({"dayHigh":[1]})", R"({"dayHigh":{}})"}) {
        EXPECT_FALSE(read_summary_wire(json(entry)).has_value()) << entry;
    }
}

}  // namespace
}  // namespace corvdesk::dxtrade
