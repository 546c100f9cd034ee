/*
 * Pins the exact bytes of outgoing TWS requests and the inputs the encoder must refuse. Expected
 * messages are written as bar-separated text, which framed turns into a length-prefixed wire
 * message and payload_fields splits back into fields for checks by position. Requests that can be
 * refused return a wrapped result, which the tests dereference or ask for has_value. The
 * PLACE_ORDER text at version 176 is the reference for the shorter versions too.
 */
#include "core/ibkr/tws/encoder.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "ibkr_tws/wire_text.hpp"

namespace corvdesk::ibkr::tws {
namespace {

using test::framed;
using test::hex;
using test::payload_fields;

// The top of the range offered in the handshake, so the longest message layouts apply.
constexpr int kPinned = 176;

// An order the encoder accepts as it stands. Tests change a copy, so a refusal comes from what
// they changed.
OrderRequest limit_buy() {
    OrderRequest o;
    o.action = "BUY";
    o.total_quantity = 7;
    o.order_type = "LMT";
    o.limit_price = 99.5;
    o.tif = "DAY";
    o.account = "DU1234567";
    return o;
}

// The PLACE_ORDER worked example at version 176: BUY 7 AAPL LMT 99.5 DAY, order 1001.
constexpr std::string_view kPlaceOrderLimit =
    "3|1001|0|AAPL|STK||0|||SMART||USD|||||BUY|7|LMT|99.5||DAY||DU1234567||0||1|0|0|0|0|0|0|0||0|"
    "|||||||0||-1|0|||0|||0|0||0||||||0|||||0|||||||||||0|||0|0|||0||0|0|0|0|||||||0|||||||||0|0|0"
    "||||0|||";

// The first four bytes of a request are the big-endian payload length, not counting themselves:
// "61" and "1" with their NULs make 5. The handshake differs, with "API" and a NUL before the
// length, and its 9-byte version text "v157..176" has no NUL after it.
TEST(TwsEncoder, WorkedBytesOfTheProtocolNote) {
    EXPECT_EQ(encode_handshake(), hex("41 50 49 00 00 00 00 09 76 31 35 37 2E 2E 31 37 36"));
    EXPECT_EQ(encode_start_api(2001), hex("00 00 00 0B 37 31 00 32 00 32 30 30 31 00 00"));
    EXPECT_EQ(encode_req_positions(), hex("00 00 00 05 36 31 00 31 00"));
    EXPECT_EQ(encode_req_pnl(9002, "DU1234567", ""),
              hex("00 00 00 13 39 32 00 39 30 30 32 00 44 55 31 32 33 34 35 36 37 00 00"));
    EXPECT_EQ(encode_cancel_order(kPinned, 1001), hex("00 00 00 0A 34 00 31 00 31 30 30 31 00 00"));
}

TEST(TwsEncoder, FieldListsOfTheOtherRequests) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string expected;
    };
    const std::int64_t id = 1'000'000'007;
    // The version pairs differ by one closing empty field: contract data gains it at 176, and
    // cancel order has it at 176 but not at 168.
    const Case cases[] = {
        {"managed accounts", encode_req_managed_accounts(), "17|1|"},
        {"ids", encode_req_ids(), "8|1|1|"},
        {"cancel positions", encode_cancel_positions(), "64|1|"},
        {"all open orders", encode_req_all_open_orders(), "16|1|"},
        {"account summary",
         *encode_req_account_summary(id, "All", "AccountType,NetLiquidation,$LEDGER:ALL"),
         "62|1|1000000007|All|AccountType,NetLiquidation,$LEDGER:ALL|"},
        {"cancel account summary", encode_cancel_account_summary(id), "63|1|1000000007|"},
        {"cancel pnl", encode_cancel_pnl(9002), "93|9002|"},
        {"matching symbols", *encode_req_matching_symbols(id, "AAP"), "81|1000000007|AAP|"},
        {"contract data at 176", *encode_req_contract_data(176, id, stock_contract("AAPL")),
         "9|8|1000000007|0|AAPL|STK||0|||SMART||USD|||0||||"},
        {"contract data at 175", *encode_req_contract_data(175, id, stock_contract("AAPL")),
         "9|8|1000000007|0|AAPL|STK||0|||SMART||USD|||0|||"},
        {"cancel order at 168", encode_cancel_order(168, 1001), "4|1|1001|"},
        {"place order at 176",
         *encode_place_order(kPinned, 1001, stock_contract("AAPL"), limit_buy()),
         std::string(kPlaceOrderLimit)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.bytes, framed(c.expected)) << c.name;
}

// A missing limit price must go out as an empty field, not as 0. The indexes count from 0, so 17
// is the quantity, and the size check before them keeps the lookups in bounds.
TEST(TwsEncoder, MarketOrderHasAnEmptyLimitPriceAndFractionalQuantity) {
    OrderRequest o = limit_buy();
    o.order_type = "MKT";
    o.limit_price.reset();
    o.total_quantity = 0.5;
    const auto fields =
        payload_fields(*encode_place_order(kPinned, 1001, stock_contract("AAPL"), o));
    ASSERT_EQ(fields.size(), 115u);
    EXPECT_EQ(fields[17], "0.5");
    EXPECT_EQ(fields[18], "MKT");
    EXPECT_EQ(fields[19], "");
}

// One field is added at each of 158, 160, 162, 166 and 169, which takes the count from 110 to 115.
// The versions listed lie on both sides of these steps.
TEST(TwsEncoder, PlaceOrderFieldCountFollowsTheServerVersion) {
    const std::pair<int, std::size_t> cases[] = {{157, 110}, {158, 111}, {159, 111}, {160, 112},
                                                 {161, 112}, {162, 113}, {165, 113}, {166, 114},
                                                 {168, 114}, {169, 115}, {176, 115}};
    const auto full = payload_fields(framed(kPlaceOrderLimit));
    for (const auto& [version, count] : cases) {
        const auto fields =
            payload_fields(*encode_place_order(version, 1001, stock_contract("AAPL"), limit_buy()));
        // This must stop the test on a mismatch, since the comparison below has no end for the
        // reference and would run past it if the message were longer.
        ASSERT_EQ(fields.size(), count) << "version " << version;
        // Every version is the same message up to its own length.
        EXPECT_TRUE(std::equal(fields.begin(), fields.end(), full.begin())) << version;
    }
}

// A NUL closes a field on the wire, so one inside a text would add a field and shift the rest.
TEST(TwsEncoder, RefusesValuesThatWouldChangeTheMessage) {
    OrderRequest o = limit_buy();
    // The explicit length of 9 keeps the text after the NUL; without it the string would end at
    // AAPL.
    std::string symbol("AAPL\0SELL", 9);
    EXPECT_FALSE(encode_place_order(kPinned, 1, stock_contract(symbol), o).has_value());
    EXPECT_FALSE(encode_req_matching_symbols(1, std::string("A\0B", 3)).has_value());
    EXPECT_FALSE(encode_req_pnl(1, std::string("DU1\0", 4), "").has_value());
    o.limit_price = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(encode_place_order(kPinned, 1, stock_contract("AAPL"), o).has_value());
    // Restores a valid price, so the next refusal is due to the order type and not to the NaN.
    o = limit_buy();
    o.order_type = "PEG BENCH";
    EXPECT_FALSE(encode_place_order(kPinned, 1, stock_contract("AAPL"), o).has_value());
    Contract combo = stock_contract("AAPL");
    combo.sec_type = "BAG";
    EXPECT_FALSE(encode_place_order(kPinned, 1, combo, limit_buy()).has_value());
}

}  // namespace
}  // namespace corvdesk::ibkr::tws
