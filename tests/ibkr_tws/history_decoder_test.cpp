// The messages of market data (the shortable ticks), executions, commission reports and
// completed orders, at the server versions where their layouts differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ibkr/tws/decoder.hpp"
#include "ibkr_tws/wire_text.hpp"

namespace corvdesk::ibkr::tws {
namespace {

using test::fields;

// The largest finite double, written as text. The commission reports below expect a field holding
// it to decode to no value at all.
const std::string kMax = "1.7976931348623157E308";

// Unwraps both layers of the decoder's result, the error and the optional message. ASSERT macros
// cannot be used in a function that returns a value, so a failure yields a placeholder NextValidId
// instead; the caller's comparison then fails too, and nothing empty is dereferenced.
IncomingMessage decoded(const std::string& readable, int version) {
    auto result = decode_message(fields(readable), version);
    EXPECT_TRUE(result.has_value()) << result.error().text();
    if (!result || !*result) return NextValidId{-999};
    return **result;
}

// Ends every field with a bar, the last one included, so empty fields at the end survive and the
// number of bars equals the number of fields.
std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& field : list) out += field + "|";
    return out;
}

// A plain stock order as a server sends COMPLETED_ORDER: 96 fields below 170, 101 from 170.
std::string completed_order_at(int version, const std::string& delta_neutral_type = "None") {
    // The fields are positional: adding or dropping one shifts all that follow. The numbers in the
    // margin count from the message id as field 1.
    std::vector<std::string> f = {"101",
                                  "265598",
                                  "AAPL",
                                  "STK",
                                  "",
                                  "0",
                                  "?",
                                  "",
                                  "SMART",
                                  "USD",
                                  "AAPL",
                                  "NMS",  // 1-12
                                  "BUY",
                                  "0",
                                  "LMT",
                                  "187.5",
                                  "0.0",
                                  "DAY",
                                  "",
                                  "DU1234567",
                                  "",
                                  "0",
                                  "",  // 13-23
                                  "600745650",
                                  "0",
                                  "0",
                                  "0",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "0",
                                  "",  // 24-39
                                  "-1",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "2147483647",
                                  "0",
                                  "0",
                                  "",
                                  "3",
                                  "0",
                                  "",
                                  "0",  // 40-53
                                  delta_neutral_type,
                                  ""};                                        // 54-55
    // These four fields are present only with a delta-neutral type. With one, the message has 55 +
    // 4 + 37 = 96 fields; with an empty type it has 92, and each later position moves down by
    // four.
    if (!delta_neutral_type.empty()) f.insert(f.end(), {"0", "0", "0", ""});  // 56-59
    f.insert(f.end(), {"0",
                       "0",
                       "",
                       "",
                       "",  // 60-64
                       "0",
                       "0",
                       "0",
                       "2147483647",
                       "2147483647",
                       "",
                       "",
                       "",
                       "IB",
                       "0",  // 65-74
                       "0",
                       "",
                       "0",
                       "Filled",
                       "0",
                       "0",
                       "0",  // 75-81
                       kMax,
                       kMax,
                       "",
                       "1",
                       "0",
                       "",
                       "100",
                       "2147483647",
                       "0",  // 82-90
                       "Not an insider or substantial shareholder",
                       "0",
                       "0",  // 91-93
                       "9223372036854775807",
                       "20230306 12:28:30 America/Los_Angeles",  // 94-95
                       "Filled Size: 100"});                     // 96
    // Five more fields close the message from version 170 on, which makes 101 with a delta-neutral
    // type and 97 without.
    if (version >= 170) f.insert(f.end(), {"", "100", "0.02", "", ""});
    return joined(f);
}

// One expected value serves every version and both delta-neutral forms, so the extra fields must
// be read past without changing the decoded order. The total quantity is 0 although the order
// filled: field 14 holds 0, while the filled quantity of 100 stands in field 88.
CompletedOrder expected_completed_order() {
    CompletedOrder o;
    o.contract.con_id = 265598;
    o.contract.symbol = "AAPL";
    o.contract.sec_type = "STK";
    o.contract.exchange = "SMART";
    o.contract.currency = "USD";
    o.contract.local_symbol = "AAPL";
    o.contract.trading_class = "NMS";
    o.action = "BUY";
    o.total_quantity = 0;
    o.order_type = "LMT";
    o.limit_price = 187.5;
    o.tif = "DAY";
    o.account = "DU1234567";
    o.perm_id = 600745650;
    o.status = "Filled";
    o.filled_quantity = 100;
    o.completed_time = "20230306 12:28:30 America/Los_Angeles";
    o.completed_status = "Filled Size: 100";
    return o;
}

// The request id directly follows the message id, with no version field between them. A test below
// overwrites it by character position, so the first two fields must keep their lengths.
const std::string kExecution =
    "11|1000000004|5|265598|AAPL|STK||0.0|||ISLAND|USD|AAPL|NMS|0000e0d5.67fe667b.01.01|"
    "20250102  09:31:07|DU1234567|ISLAND|BOT|60|187.42|600745650|2001|0|60|187.42|ref||||1|";

// Mirrors kExecution field by field. ISLAND appears twice because the contract and the execution
// each carry an exchange, and the time keeps both of its spaces, so it has to be passed on as
// sent.
Execution expected_execution() {
    Execution e;
    e.request_id = 1'000'000'004;
    e.order_id = 5;
    e.contract.con_id = 265598;
    e.contract.symbol = "AAPL";
    e.contract.sec_type = "STK";
    e.contract.exchange = "ISLAND";
    e.contract.currency = "USD";
    e.contract.local_symbol = "AAPL";
    e.contract.trading_class = "NMS";
    e.exec_id = "0000e0d5.67fe667b.01.01";
    e.time = "20250102  09:31:07";
    e.account = "DU1234567";
    e.exchange = "ISLAND";
    e.side = "BOT";
    e.shares = 60;
    e.price = 187.42;
    e.perm_id = 600745650;
    e.client_id = 2001;
    e.cum_quantity = 60;
    e.avg_price = 187.42;
    e.order_ref = "ref";
    return e;
}

TEST(TwsDecoderHistory, CompletedOrderAtEveryLayout) {
    const std::string older = completed_order_at(169);
    const std::string newer = completed_order_at(170);
    // Checks the sample text before the decoder sees it: a miscounted field in the helper would
    // otherwise look like a decoding error.
    ASSERT_EQ(std::count(older.begin(), older.end(), '|'), 96);
    ASSERT_EQ(std::count(newer.begin(), newer.end(), '|'), 101);
    // 169 and 170 sit on either side of the layout change; the other versions show that each
    // layout holds away from that edge.
    for (int version : {157, 163, 169, 170, 176}) {
        EXPECT_EQ(decoded(completed_order_at(version), version),
                  IncomingMessage{expected_completed_order()})
            << version;
    }
    // Without a delta-neutral order type the four fields of its block are not sent.
    EXPECT_EQ(decoded(completed_order_at(176, ""), 176),
              IncomingMessage{expected_completed_order()});
}

// The version decides the layout, not the number of fields found. Read as version 170, the
// 96-field text ends five fields early and must give an error that names the message.
TEST(TwsDecoderHistory, CompletedOrderOfTheOlderLayoutIsShortAtTheNewerVersion) {
    const auto result = decode_message(fields(completed_order_at(169)), 170);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "COMPLETED_ORDER") << result.error().text();
    // The other way round is tolerated: at version 169 the five surplus fields at the end do not
    // make decoding fail.
    EXPECT_TRUE(decode_message(fields(completed_order_at(176)), 169).has_value());
}

TEST(TwsDecoderHistory, ExecutionsAndCommissionReports) {
    struct Case {
        const char* name;
        std::string readable;
        int version;
        IncomingMessage expected;
    };
    // An execution that was not requested carries -1 as its request id; everything else stays as
    // in the requested one.
    Execution pushed = expected_execution();
    pushed.request_id = -1;
    std::string pushed_text = kExecution;
    // Position 3 is just after "11|", and 10 is the number of digits in 1000000004, so only the
    // request id changes.
    pushed_text.replace(3, 10, "-1");
    // The two commission rows put kMax in different places: in the first the commission is 1.0 and
    // the last value is absent, in the second the commission is absent and the last value is 12.5.
    // Both must come out as nullopt, not as a huge number.
    const Case cases[] = {
        {"execution at 176", kExecution, 176, expected_execution()},
        {"execution at 157", kExecution, 157, expected_execution()},
        {"execution pushed after a fill", pushed_text, 176, pushed},
        {"execution end", "55|1|1000000004|", 176, ExecutionEnd{1'000'000'004}},
        {"commission report", "59|1|0000e0d5.67fe667b.01.01|1.0|USD|" + kMax + "|" + kMax + "||",
         176, CommissionReport{"0000e0d5.67fe667b.01.01", 1.0, "USD", std::nullopt}},
        {"commission not known yet",
         "59|1|0000e0d5.67fe667b.01.02|" + kMax + "|USD|12.5|" + kMax + "|0|", 157,
         CommissionReport{"0000e0d5.67fe667b.01.02", std::nullopt, "USD", 12.5}},
        {"completed orders end", "102|", 176, CompletedOrdersEnd{}},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the name tells which row failed.
    for (const Case& c : cases) EXPECT_EQ(decoded(c.readable, c.version), c.expected) << c.name;
}

TEST(TwsDecoderHistory, MarketDataTicks) {
    // The parentheses around the tick, unlike braces, keep its commas from being taken as separate
    // macro arguments.
    EXPECT_EQ(decoded("45|6|1000000001|46|3.0|", 176),
              IncomingMessage(TickGeneric{1'000'000'001, 46, 3.0}));
    EXPECT_EQ(decoded("2|6|1000000001|89|104796567|", 157),
              IncomingMessage(TickSize{1'000'000'001, 89, 104796567}));
    EXPECT_EQ(decoded("2|6|1000000001|74|1200|", 176),
              IncomingMessage(TickSize{1'000'000'001, 74, 1200}));
    // Text where a number belongs must be an error that names the message, not a tick with a value
    // of zero.
    const auto bad = decode_message(fields("45|6|1000000001|46|lots|"), 176);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "TICK_GENERIC") << bad.error().text();
}

}  // namespace
}  // namespace corvdesk::ibkr::tws
