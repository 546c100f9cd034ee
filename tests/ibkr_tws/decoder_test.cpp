/*
 * Checks how TWS payloads turn into typed messages and how broken ones are refused. Payloads are
 * written as readable text with a bar closing each field, and fields turns that into
 * NUL-terminated wire bytes for decode_message, which also takes the server version. Its result
 * has three outcomes: an error, a success without a message, or a success holding one. The
 * OPEN_ORDER tests build on shared text constants and one expected value, so a change to either
 * reaches several tests. The handshake reply, the field reader and the escape decoder are called
 * directly.
 */
#include "core/ibkr/tws/decoder.hpp"

#include <gtest/gtest.h>

#include "core/ibkr/tws/field_reader.hpp"
#include "ibkr_tws/wire_text.hpp"

namespace corvdesk::ibkr::tws {
namespace {

using test::fields;

// The largest finite double, which the wire carries where a number has no value. It must decode to
// an absent value, as the empty field does.
const std::string kMax = "1.7976931348623157E308";

// A bar follows each copy, so repeat(kMax, 9) is nine complete fields that can be joined to other
// text without a separator.
std::string repeat(const std::string& field, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += field + "|";
    return out;
}

// The captured OPEN_ORDER of a plain stock order: fields 1-95, the nine margin texts, then 105-136.
const std::string kOpenOrderHead =
    "5|5|265598|AAPL|STK||0|?||SMART|USD|AAPL|NMS|BUY|100|MKT|0.0|0.0|DAY||DU1234567||0||100|"
    "600745656|0|0|0||600745656.0/DU1234567/100||||||||||0||-1|0||||||2147483647|0|0|0||3|0|0||0|0|"
    "|0|None||0||||?|0|0||0|0||||||0|0|0|2147483647|2147483647|||0||IB|0|0||0|0|PreSubmitted|";
// Built at start-up from kMax and repeat, so it has to stay below kMax: initialisation within a
// file follows the order of definition. It ends at field 128, and open_order_at appends the rest.
const std::string kOpenOrderTail = "|||||0|0|0|None|" + repeat(kMax, 6) + "0||||0|1|0|0|0|";

// The gates add up: version 157 gives 128 fields, 162 gives 131, and 170 or later gives 136.
// Fields are found by position, so the gates must stay in ascending order.
std::string open_order_at(int version) {
    std::string s = kOpenOrderHead + repeat(kMax, 9) + kOpenOrderTail;
    if (version >= 158) s += "|";             // duration
    if (version >= 160) s += "|";             // post to ATS
    if (version >= 162) s += "0|";            // auto cancel parent
    if (version >= 170) s += "|100|0.02|||";  // peg fields
    return fields(s);
}

// The same value is expected at each version tested, so the gated fields must not alter it. The
// prices are 0.0 and not absent because the wire has the text 0.0 there, which is a real number.
OpenOrder expected_open_order() {
    OpenOrder o;
    o.order_id = 5;
    o.contract.con_id = 265598;
    o.contract.symbol = "AAPL";
    o.contract.sec_type = "STK";
    o.contract.exchange = "SMART";
    o.contract.currency = "USD";
    o.contract.local_symbol = "AAPL";
    o.contract.trading_class = "NMS";
    o.action = "BUY";
    o.total_quantity = 100;
    o.order_type = "MKT";
    o.limit_price = 0.0;
    o.aux_price = 0.0;
    o.tif = "DAY";
    o.account = "DU1234567";
    o.client_id = 100;
    o.perm_id = 600745656;
    o.status = "PreSubmitted";
    return o;
}

// Unwraps both layers of the result so a test can compare messages directly. A value-returning
// function can't use ASSERT, so a refusal is recorded by EXPECT and execution goes on to the
// fallback below.
IncomingMessage decoded(const std::string& payload, int version = 176) {
    auto result = decode_message(payload, version);
    EXPECT_TRUE(result.has_value()) << result.error().text();
    // The id -999 matches no expected message, so a refused or dropped payload fails the caller's
    // comparison instead of being dereferenced.
    if (!result || !*result) return NextValidId{-999};
    return **result;
}

TEST(TwsDecoder, EachAnswerType) {
    struct Case {
        std::string name;
        std::string readable;
        int version;
        IncomingMessage expected;
    };
    PositionEntry position;
    position.account = "DU1234567";
    // Values go in by member order, so swapping two string members of Contract would shift them
    // without a compile error.
    position.contract = {76792991, "TSLA", "STK", "NASDAQ", "", "USD", "TSLA", "NMS", ""};
    position.position = 500;
    position.avg_cost = 196.77;

    ContractDescription apple;
    apple.contract.con_id = 265598;
    apple.contract.symbol = "AAPL";
    apple.contract.sec_type = "STK";
    apple.contract.primary_exchange = "NASDAQ";
    apple.contract.currency = "USD";
    apple.derivative_sec_types = {"CFD", "OPT"};
    apple.description = "APPLE INC";
    // The version 175 payload stops after the derivative types, so the description has to come out
    // empty while the rest is unchanged.
    ContractDescription apple_175 = apple;
    apple_175.description.clear();

    ContractDetails details;
    details.request_id = 1'000'000'001;
    details.contract = {265598, "AAPL", "STK", "SMART", "NASDAQ", "USD", "AAPL", "NMS", ""};
    details.min_tick = 0.01;
    details.long_name = "APPLE INC \xC3\xA9";
    details.time_zone_id = "US/Eastern";
    details.trading_hours = "20250102:0400-20250102:2000;20250104:CLOSED";
    details.liquid_hours = "20250102:0930-20250102:1600";
    details.stock_type = "COMMON";
    // The contract data text is split where versions differ. At 157 and 163 an 8 follows the
    // message id and a 1 goes between the halves; 176 has neither. After the second half come no
    // fields at 157, one at 163 and three at 176. All of them must decode to the same details.
    const std::string details_head = "AAPL|STK||0||SMART|USD|AAPL|NMS|NMS|265598|0.01|";
    const std::string details_mid =
        "|ACTIVETIM,AD,ALERT|SMART,NASDAQ|1|0|APPLE INC \\u00e9|NASDAQ||Technology|Computers|"
        "Computers|US/Eastern|20250102:0400-20250102:2000;20250104:CLOSED|"
        "20250102:0930-20250102:1600|||2|ISIN|US0378331005|CUSIP|037833100|1|||26,26|"
        "|COMMON|";

    // The trailing comma in the account list must not yield a third, empty account. In the escape
    // case the expected literal is split after \xBC because b and e are hex digits and would
    // otherwise be taken into the escape. Its surrogate pair becomes one four-byte character.
    const Case cases[] = {
        {"managed accounts, trailing comma", "15|1|DU1234567,DU7654321,|", 176,
         ManagedAccounts{{"DU1234567", "DU7654321"}}},
        {"next valid id", "9|1|1001|", 176, NextValidId{1001}},
        {"notice at 176", "4|2|-1|2104|Market data farm connection is OK:usfarm||", 176,
         ErrorMessage{-1, 2104, "Market data farm connection is OK:usfarm", ""}},
        {"error at 165 has no reject JSON", "4|2|1000000001|200|No security definition|", 165,
         ErrorMessage{1'000'000'001, 200, "No security definition", ""}},
        {"error text escapes", "4|2|7|201|Order rejected - \\u00fcber \\ud83d\\ude00|{\"a\":1}|",
         176,
         ErrorMessage{7, 201,
                      "Order rejected - \xC3\xBC"
                      "ber \xF0\x9F\x98\x80",
                      "{\"a\":1}"}},
        {"order status", "3|5|PreSubmitted|0|100|0|600745656|0|0|100||0|", 176,
         OrderStatus{5, "PreSubmitted", 0, 100, 0, 600745656, 0, 0, 100, ""}},
        {"order status filled", "3|6|Filled|0.5|0|150.25|1|0|150.25|7|locate|0|", 176,
         OrderStatus{6, "Filled", 0.5, 0, 150.25, 1, 0, 150.25, 7, "locate"}},
        {"open order end", "53|1|", 176, OpenOrderEnd{}},
        {"position", "61|3|DU1234567|76792991|TSLA|STK||0.0|||NASDAQ|USD|TSLA|NMS|500|196.77|", 176,
         position},
        {"position end", "62|1|", 176, PositionEnd{}},
        {"account summary", "63|1|1000000002|DU1234567|NetLiquidation|100000.50|USD|", 176,
         AccountSummaryEntry{1'000'000'002, "DU1234567", "NetLiquidation", "100000.50", "USD"}},
        {"account summary end", "64|1|1000000002|", 176, AccountSummaryEnd{1'000'000'002}},
        {"pnl with no realised value", "94|9002|12.5|250.75|" + kMax + "|", 176,
         PnlUpdate{9002, 12.5, 250.75, std::nullopt}},
        {"pnl all empty", "94|9002||||", 176, PnlUpdate{9002, {}, {}, {}}},
        {"symbol samples at 176",
         "79|1000000003|2|265598|AAPL|STK|NASDAQ|USD|2|CFD|OPT|APPLE INC||"
         "265598|AAPL|STK|NASDAQ|USD|2|CFD|OPT|APPLE INC||",
         176, SymbolSamples{1'000'000'003, {apple, apple}}},
        {"symbol samples at 175 have no description",
         "79|1000000003|1|265598|AAPL|STK|NASDAQ|USD|2|CFD|OPT|", 175,
         SymbolSamples{1'000'000'003, {apple_175}}},
        {"no symbol samples", "79|1000000003|0|", 176, SymbolSamples{1'000'000'003, {}}},
        {"contract data at 176", "10|1000000001|" + details_head + details_mid + "100|1|100|", 176,
         details},
        {"contract data at 163", "10|8|1000000001|" + details_head + "1|" + details_mid + "0.0001|",
         163, details},
        {"contract data at 157", "10|8|1000000001|" + details_head + "1|" + details_mid, 157,
         details},
        {"contract data end", "52|1|1000000001|", 176, ContractDetailsEnd{1'000'000'001}},
        {"open order at 176", "", 176, expected_open_order()},
        {"open order at 157", "", 157, expected_open_order()},
        {"open order at 162", "", 162, expected_open_order()},
    };
    for (const Case& c : cases) {
        // An empty readable text marks the open order cases, whose payload has to be built for
        // their version.
        const std::string payload =
            c.readable.empty() ? open_order_at(c.version) : fields(c.readable);
        EXPECT_EQ(decoded(payload, c.version), c.expected) << c.name;
    }
}

TEST(TwsDecoder, OpenOrderWithEveryOptionalBlock) {
    // Fields 1-62 of the plain order, with a limit price, then every conditional block present.
    std::string head = kOpenOrderHead.substr(0, kOpenOrderHead.find("|None|"));
    // The 13 characters replaced are exactly the order type and two prices with their bars. With
    // kMax as the second price, the expected aux_price is absent.
    head.replace(head.find("|MKT|0.0|0.0|"), 13, "|LMT|99.5|" + kMax + "|");
    // The cut above falls just before the bar that closes field 62, so it is put back here.
    std::string s = head + "|";
    s += "VOL|0.5|";                             // 63 non-empty, 64
    s += "12345|firm|acct|IB|O|1|2|loc|";        // 65-72 delta-neutral block
    s += "0|0|||||combo descr|";                 // 73-79
    // The 1 is a count, and eight fields follow for the leg. The two lists below also start with
    // their own counts.
    s += "1|111|1|BUY|SMART|0|0||-1|";           // 1 combo leg
    s += "1|1.5|";                               // 1 order combo leg price
    s += "1|NonGuaranteed|1|";                   // 1 smart combo parameter
    // In the plain order the third of these fields is empty and the seven extras are absent.
    s += "100|50|0.5|0.1|10|1.0|1|0|0|0.2|";     // scale fields and 7 extras
    s += "D|1.5|";                               // hedge type and parameter
    s += "0|||0|";                               // 87-90
    s += "1|999|0.5|100.0|";                     // delta-neutral contract
    // The plain order has just an empty name here, with no parameter count after it.
    s += "Adaptive|1|adaptivePriority|Normal|";  // algo with one parameter
    s += "0|0|Submitted|" + repeat(kMax, 9) + "1.0|1.0|2.0|USD|warn|0|0|";
    // After the count of 2, the type 1 condition takes seven fields and the type 3 condition four,
    // type included. The reader must size each by its type or everything after it shifts.
    s += "2|1|a|1|150.0|265598|SMART|0|3|o|1|20250102 09:30:00|";  // two conditions
    // Present only when there are conditions: the plain order goes straight from its count of 0 to
    // None.
    s += "0|0|";                                                   // ignore RTH, cancel order
    s += "None|" + repeat(kMax, 6) + "0||||0|1|0|0|0|" + "||0|" + "|100|0.02|||";
    // Four values differ from the plain order. The other block contents are read past and leave no
    // trace in the result, but a miscounted block would misplace the status.
    OpenOrder expected = expected_open_order();
    expected.order_type = "LMT";
    expected.limit_price = 99.5;
    expected.aux_price.reset();
    expected.status = "Submitted";
    EXPECT_EQ(decoded(fields(s)), IncomingMessage{expected});

    // The same message without its last field is cut short.
    const std::string cut = fields(s.substr(0, s.size() - 1));
    // Removing the final bar above already took away the last, empty field. The search starts
    // before the final NUL, so one more field goes and the payload still ends in a terminator.
    const auto shortened = cut.substr(0, cut.rfind('\0', cut.size() - 2) + 1);
    EXPECT_FALSE(decode_message(shortened, 176).has_value());
}

TEST(TwsDecoder, VersionGatedOpenOrderFieldsMustBeThere) {
    // A 157-shaped message read at 176 lacks fields 129-136.
    const auto result = decode_message(open_order_at(157), 176);
    // ASSERT stops the test here, because the checks below read error(), which needs a refusal.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "OPEN_ORDER");
    EXPECT_NE(result.error().detail.find("cut short"), std::string::npos) << result.error().text();
    // Newer fields beyond what a version knows are left unread, not refused.
    EXPECT_TRUE(decode_message(open_order_at(176), 157).has_value());
}

// A message id the decoder doesn't handle is a success with an empty inner value, not an error, so
// callers must test both layers.
TEST(TwsDecoder, UnknownIdsAreDropped) {
    for (const char* readable :
         {"1|6|1000000001|68|187.5|100|0|", "46|6|1000000001|88|1735813800|",
          "81|1000000001|0.01|9c0001|3|", "100|1|2|", "8|1|10:30|", "58|1|1|1|"}) {
        const auto result = decode_message(fields(readable), 176);
        ASSERT_TRUE(result.has_value()) << readable;
        EXPECT_FALSE(result->has_value()) << readable;
    }
}

// Causes are matched as substrings of the full error text, so wording around them may change.
TEST(TwsDecoder, MalformedPayloadsAreRefusedWithTheirCause) {
    struct Case {
        std::string payload;
        std::string cause;
    };
    // Field numbers start at 1 with the message id, so "9|1|" lacks field 3. An unterminated last
    // field is refused even if it reads as a number. Counts are held against the fields that
    // remain, for the outer list and for the nested one with 9999.
    const Case cases[] = {
        {"", "no message id"},
        {fields("|1|"), "no message id"},
        {fields("x9|1|1001|"), "'x9' is not an integer"},
        {fields("9|1|1001"), "not terminated"},
        {fields("9|1|"), "NEXT_VALID_ID: field 3: missing"},
        {fields("9|1|10o1|"), "'10o1' is not an integer"},
        {fields("94|9002|12,5|||"), "PNL: field 3: '12,5' is not a number"},
        {fields("3|5|Filled|abc|0|0|0|0|0|0||0|"), "'abc' is not a number"},
        {fields("3|5|Filled|1|0|0|0|0|0|99999999999||0|"), "out of range"},
        {fields("79|1|1000000|"), "count 1000000 does not fit"},
        {fields("79|1|-1|"), "count -1 does not fit"},
        {fields("79|1|1|265598|AAPL|STK|NASDAQ|USD|9999|"), "does not fit"},
    };
    for (const Case& c : cases) {
        const auto result = decode_message(c.payload, 176);
        ASSERT_FALSE(result.has_value()) << c.cause;
        EXPECT_NE(result.error().text().find(c.cause), std::string::npos) << result.error().text();
    }
}

// The handshake reply has no message id, just a version and a time. A readable version outside the
// range and an unreadable reply give different errors.
TEST(TwsDecoder, VersionReply) {
    const auto ok = decode_version_reply(fields("176|20250102 09:30:00 US/Eastern|"));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->server_version, 176);
    EXPECT_EQ(ok->connection_time, "20250102 09:30:00 US/Eastern");
    EXPECT_EQ(decode_version_reply(fields("157|t|"))->server_version, 157);

    // 156 and 177 sit one step outside each end of the range.
    for (const char* readable : {"156|t|", "177|t|", "201|t|"}) {
        const auto refused = decode_version_reply(fields(readable));
        ASSERT_FALSE(refused.has_value()) << readable;
        EXPECT_NE(refused.error().find("outside the supported range 157..176"), std::string::npos);
    }
    // An empty version is no version (not "server version 0").
    for (const std::string& bad :
         {std::string(), fields("abc|t|"), fields("176|"), fields("|t|")}) {
        const auto refused = decode_version_reply(bad);
        ASSERT_FALSE(refused.has_value());
        EXPECT_NE(refused.error().find("malformed handshake reply"), std::string::npos);
    }
}

// Reads must follow the payload's order. The empty field and both maximum values are absent, while
// 0 stays a value. The closing checks show that absence sets no error and that all seven fields
// were consumed.
TEST(TwsFieldReader, SentinelsReadAsAbsent) {
    const std::string payload = fields("|" + kMax + "|2147483647||0|-3|1.0E-4|");
    FieldReader r(payload);
    EXPECT_EQ(r.optional_number(), std::nullopt);
    EXPECT_EQ(r.optional_number(), std::nullopt);
    EXPECT_EQ(r.optional_int(), std::nullopt);
    EXPECT_EQ(r.optional_int(), std::nullopt);
    EXPECT_EQ(r.optional_int(), 0);
    EXPECT_EQ(r.optional_int(), -3);
    EXPECT_EQ(r.optional_number(), 1.0e-4);
    EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r.at_end());
}

// Two escaped halves combine into one character: d83d and de00 give U+1F600. A lone high half
// becomes U+FFFD and the x after it survives. Hex digits may be upper or lower case, but fewer
// than four leave the text untouched.
TEST(TwsFieldReader, UnicodeEscapes) {
    EXPECT_EQ(decode_unicode_escapes("plain"), "plain");
    EXPECT_EQ(decode_unicode_escapes("caf\\u00e9 \\u20AC"), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(decode_unicode_escapes("\\ud83d\\ude00"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(decode_unicode_escapes("\\ud83dx"), "\xEF\xBF\xBDx");   // lone high half
    EXPECT_EQ(decode_unicode_escapes("a\\u12 b\\x"), "a\\u12 b\\x");  // not escapes
}

}  // namespace
}  // namespace corvdesk::ibkr::tws
