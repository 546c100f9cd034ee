// The values the REST calls put on the wire: encoded query values, order payloads, request ids,
// and what is read back from suggest replies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <set>

#include "core/dxtrade/http/url_encode.hpp"
#include "core/dxtrade/rest/instrument_lookup.hpp"
#include "core/dxtrade/rest/market_data.hpp"
#include "core/dxtrade/rest/order_payload.hpp"
#include "core/dxtrade/rest/request_id.hpp"

namespace corvdesk::dxtrade {
namespace {

// Checks the functions that build request text and read suggest replies, by calling them directly
// with no simulator or network. Most expectations are exact JSON strings, so key order, number
// format and absent members are all part of what is tested. Ids and quantities pass through
// conversions with edge cases of their own, and the tables list those next to the ordinary values.
TEST(UrlEncode, OnlyUnreservedCharactersStay) {
    // Encoding works byte by byte with upper-case hex, so a two-byte UTF-8 letter becomes two
    // escapes. A space turns into %20, not a plus sign, and & and = are escaped so that a value
    // can't start another query parameter.
    const std::pair<std::string, std::string> cases[] = {
        {"AAPL", "AAPL"},
        {"BRK/B", "BRK%2FB"},
        {"a-b.c_d~e", "a-b.c_d~e"},
        {"AAPL&accountId=X", "AAPL%26accountId%3DX"},
        {"a b+c?#%", "a%20b%2Bc%3F%23%25"},
        {"\xc3\xa9", "%C3%A9"},
        {"", ""},
    };
    for (const auto& [raw, encoded] : cases) EXPECT_EQ(url_encode(raw), encoded) << raw;
}

TEST(InstrumentId, SignedDecimalOrNothing) {
    // One leading sign is allowed and the whole text must be digits after it, so "+-5" and "12x"
    // give nothing. The last two rows sit on the 64-bit limit: the largest value parses, and one
    // more is refused rather than wrapped.
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"123", 123},
        {"+7", 7},
        {"-42", -42},
        {"abc", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"+-5", std::nullopt},
        {"12x", std::nullopt},
        {"", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_instrument_id(text), expected) << text;
}

// Fills in what the order tests have in common. Prices, instrument id, position effect and account
// are left at their defaults, so a test sets just the ones it is about.
OrderTicket ticket(std::string side, std::string type, double quantity) {
    OrderTicket t;
    t.symbol = "AAPL";
    t.side = std::move(side);
    t.order_type = std::move(type);
    t.quantity = quantity;
    t.time_in_force = "DAY";
    return t;
}

TEST(OrderPayload, MarketBuyWithoutAccountOrRoute) {
    // Without a route there is no additionalParameters member, and without an instrument id the
    // leg has none either. The empty account, in contrast, is written as an empty string.
    EXPECT_EQ(order_payload(ticket("BUY", "MARKET", 100), "", std::nullopt, "gwt-uid-1234-trk"),
              R"({"accountId":"","legs":[{"positionEffect":"OPENING","ratioQuantity":1,)"
              R"("symbol":"AAPL"}],"orderSide":"BUY","orderType":"MARKET","quantity":100,)"
              R"("requestId":"gwt-uid-1234-trk","timeInForce":"DAY"})");
}

// The sign comes from the side, not from the caller: the magnitude is taken first, so BUY with -3
// sends 3 and SELL with 3 sends -3. The side is matched exactly, which is why "sell" stays
// positive. Whole numbers are written as integers, except zero, which keeps its floating form and,
// for SELL, its minus sign. The comma after most expected values proves that no fraction follows.
TEST(OrderPayload, SignedQuantity) {
    const struct {
        const char* side;
        double quantity;
        const char* expected;
    } cases[] = {
        {"SELL", 2.5, R"("quantity":-2.5)"}, {"SELL", 3, R"("quantity":-3,)"},
        {"BUY", -3, R"("quantity":3,)"},     {"BUY", 0, R"("quantity":0.0,)"},
        {"SELL", 0, R"("quantity":-0.0,)"},  {"sell", 4, R"("quantity":4,)"},
    };
    for (const auto& c : cases) {
        const std::string payload =
            order_payload(ticket(c.side, "MARKET", c.quantity), "A1", std::nullopt, "r");
        EXPECT_NE(payload.find(c.expected), std::string::npos) << c.side << " " << payload;
    }
}

TEST(OrderPayload, PricesByOrderType) {
    const struct {
        const char* type;
        bool limit = false;
        bool stop = false;
    } cases[] = {{.type = "LIMIT", .limit = true},
                 {.type = "STOP_LIMIT", .limit = true, .stop = true},
                 {.type = "STOP_MARKET", .stop = true},
                 {.type = "MARKET"}};
    // Both prices are set on every ticket, so a missing price in the payload is due to the order
    // type and not to an unset field.
    for (const auto& c : cases) {
        OrderTicket t = ticket("BUY", c.type, 1);
        t.limit_price = 10.5;
        t.stop_price = 9.25;
        const std::string payload = order_payload(t, "A1", std::nullopt, "r");
        EXPECT_EQ(payload.find(R"("limitPrice":10.5)") != std::string::npos, c.limit) << payload;
        EXPECT_EQ(payload.find(R"("stopPrice":9.25)") != std::string::npos, c.stop) << payload;
    }
}

// JSON has no infinity, and the JSON library writes null for it. The member stays in the payload
// rather than being left out.
TEST(OrderPayload, NonFinitePriceIsNull) {
    OrderTicket t = ticket("BUY", "LIMIT", 1);
    t.limit_price = std::numeric_limits<double>::infinity();
    EXPECT_NE(order_payload(t, "A1", std::nullopt, "r").find(R"("limitPrice":null)"),
              std::string::npos);
}

TEST(OrderPayload, LegAndRoute) {
    OrderTicket t = ticket("BUY", "MARKET", 1);
    // The text id is sent as a number, so "+7" becomes 7.
    t.instrument_id = "+7";
    t.position_effect = "CLOSING";
    EXPECT_EQ(order_payload(t, "A1", std::string("SMART"), "r"),
              R"({"accountId":"A1","additionalParameters":{"DXBRO_ROUTING":"SMART"},)"
              R"("legs":[{"instrumentId":7,"positionEffect":"CLOSING","ratioQuantity":1,)"
              R"("symbol":"AAPL"}],"orderSide":"BUY","orderType":"MARKET","quantity":1,)"
              R"("requestId":"r","timeInForce":"DAY"})");
    // An id that doesn't parse doesn't fail the order; the member is dropped and the leg goes out
    // with its symbol.
    t.instrument_id = "abc";
    EXPECT_EQ(order_payload(t, "A1", std::nullopt, "r").find("instrumentId"), std::string::npos);
}

TEST(ClosePositionPayload, MemberOrderAndAbsentAccount) {
    EXPECT_EQ(
        *close_position_payload(std::string("A1"), "P9", "AAPL", "r"),
        R"({"positionKey":{"accountId":"A1","positionCode":"P9","symbol":"AAPL"},"requestId":"r"})");
    // No account means no accountId key here, unlike order_payload, which writes the empty string
    // it is given.
    EXPECT_EQ(*close_position_payload(std::nullopt, "P9", "AAPL", "r"),
              R"({"positionKey":{"positionCode":"P9","symbol":"AAPL"},"requestId":"r"})");
}

TEST(RequestId, VersionFourUuidAndNumberRange) {
    // The fixed 4 is the UUID version, and the digit from 8 to b holds the variant bits.
    const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const Uuid uuid = random_uuid();
        const std::string text = uuid_text(uuid);
        EXPECT_TRUE(std::regex_match(text, shape)) << text;
        seen.insert(text);
        // The number is 1000 plus a remainder modulo 9000, so it has four digits and no leading
        // zero, as the last pattern requires.
        const int n = request_number(uuid);
        EXPECT_GE(n, 1000);
        EXPECT_LE(n, 9999);
    }
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_TRUE(std::regex_match(make_request_id("trk"), std::regex("gwt-uid-[1-9][0-9]{3}-trk")));
}

TEST(RequestId, NumberIsTheWhole128BitValueModulo9000) {
    Uuid all_ones;
    all_ones.fill(0xff);
    // (2^128 - 1) mod 9000 = 7455
    EXPECT_EQ(request_number(all_ones), 7455 + 1000);
    // The bytes are read with the most significant first. The braces zero the rest, so byte 15 set
    // to 42 makes the whole value 42, and 42 + 1000 = 1042.
    Uuid small{};
    small[15] = 42;
    EXPECT_EQ(request_number(small), 1042);
    // Byte 7 lies just above the low 64 bits. Code that reduced only the low half would get 0 here
    // and return 1000 instead of 4616.
    Uuid high{};
    high[7] = 1;  // 2^64, which is 3616 modulo 9000
    EXPECT_EQ(request_number(high), 3616 + 1000);
}

TEST(SuggestReply, ReadsHitsInOrder) {
    // The id accepts any JSON type: text is kept, null or a missing id becomes empty, and numbers
    // and objects become their compact JSON text. No entry is dropped, so six entries give six
    // hits, the last one all defaults.
    const auto hits = read_suggest_reply(
        R"({"root":{"suggests":[{"id":42,"name":"AAPL","description":"Apple","type":"STOCK",)"
        R"("exchange":"NASDAQ","tickSize":0.01,"extra":true},{"id":"x"},{"id":null},)"
        R"({"id":1.5},{"id":{"a":1}},{}]}})");
    ASSERT_TRUE(hits.has_value()) << hits.error();
    ASSERT_EQ(hits->size(), 6u);
    EXPECT_EQ((*hits)[0], (SymbolSearchHit{"42", "AAPL", "Apple", "STOCK", "NASDAQ", 0.01}));
    EXPECT_EQ((*hits)[1].id, "x");
    EXPECT_EQ((*hits)[2].id, "");
    EXPECT_EQ((*hits)[3].id, "1.5");
    EXPECT_EQ((*hits)[4].id, R"({"a":1})");
    EXPECT_EQ((*hits)[5], SymbolSearchHit{});
}

TEST(SuggestReply, EmptyShapesGiveNoHitsAndWrongShapesFail) {
    for (const char* empty : {"{}", R"({"root":{}})", R"({"root":{"suggests":[]}})"}) {
        const auto hits = read_suggest_reply(empty);
        ASSERT_TRUE(hits.has_value()) << empty;
        EXPECT_TRUE(hits->empty()) << empty;
    }
    // An empty body is a failure, while an empty object means no hits. A wrong type is refused for
    // name, though id would accept it.
    for (const char* bad :
         {"<html>", "", R"({"root":[]})", R"({"root":{"suggests":[{"name":5}]}})"}) {
        EXPECT_FALSE(read_suggest_reply(bad).has_value()) << bad;
    }
}

TEST(MarketDataBodies, KeysAscendingListsInCallerOrder) {
    EXPECT_EQ(instrument_details_body({}), R"({"instruments":[]})");
    // Duplicates and order are kept as given; nothing is sorted or merged. Depth expands each
    // added symbol into two entries, one per model filter.
    EXPECT_EQ(quotes_body({"B", "A", "B"}),
              R"({"symbolsToAdd":["B","A","B"],"symbolsToRemove":[]})");
    EXPECT_EQ(depth_body({"A"}, {}),
              R"({"symbolsToAdd":[{"modelFilter":"ORDER","symbol":"A"},)"
              R"({"modelFilter":"COMPOSITE_REGIONAL","symbol":"A"}],"symbolsToRemove":[]})");
    EXPECT_EQ(time_and_sales_body({}, {"A"}), R"({"symbolsToAdd":[],"symbolsToRemove":["A"]})");
}

}  // namespace
}  // namespace corvdesk::dxtrade
