/*
 * Runs literal JSON texts through the record readers and compares what comes out: the fields of
 * the record, the error text, or the JSON the order writer produces from it. Each test parses a
 * text first and hands the parsed value to a reader, whose result holds either a record or an
 * error message. The order tests feed that record back to the writer, so reading and writing are
 * checked against each other. The additional fields of an instrument are instead checked against
 * the generic map reader, which serves as the reference for both values and errors.
 */
#include "core/model/record_json.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json/json_record.hpp"
#include "core/json/json_write.hpp"
#include "support/parsed_json.hpp"

namespace corvdesk {
namespace {

json::Value parse(const std::string& text) {
    return test::parsed_json(text);
}

// The reader's error, or nothing when the record was read.
template <auto Read>
std::optional<JsonError> error_of(json::Value value) {
    // The reader is a template argument, so every instantiation is a function with the same
    // signature whatever record it reads. That lets the table of refusals below keep readers of
    // different records in one column of function pointers.
    const auto record = Read(value);
    if (record) return std::nullopt;
    return record.error();
}

// An absent key leaves its field empty on reading, and an empty field is written as null rather
// than left out. One key in therefore gives the complete set of keys out.
TEST(OrderJson, OnlyOrderIdReadsAndWritesBackAllKeys) {
    const auto order = read_order(parse(R"({"orderId":"42"})"));
    ASSERT_TRUE(order) << order.error();
    Order expected;
    expected.order_id = "42";
    EXPECT_EQ(*order, expected);

    const auto written = write_order(*order);
    // The order here is the order the writer must produce, since the loop below compares position
    // by position.
    const char* keys[] = {"account",
                          "orderId",
                          "orderCode",
                          "version",
                          "clientOrderId",
                          "actionCode",
                          "legCount",
                          "type",
                          "instrument",
                          "status",
                          "finalStatus",
                          "side",
                          "tif",
                          "legs",
                          "issueTime",
                          "transactionTime",
                          "orderChainId",
                          "quantity",
                          "limitPrice",
                          "averagePrice",
                          "filledQuantity",
                          "remainingQuantity",
                          "rejectReason",
                          "timeInForce",
                          "instruments",
                          "createdTime",
                          "modifiedTime",
                          "lastFillTime"};
    // This has to stop the test on a mismatch: the loop indexes keys without a bounds check and
    // would run past its end if the writer gave more entries.
    ASSERT_EQ(written.size(), std::size(keys));
    std::size_t i = 0;
    for (const auto& [key, value] : written.items()) {
        EXPECT_EQ(key, keys[i++]);
        EXPECT_EQ(value.is_null(), key != "orderId") << key;
    }
}

// The comparison is of whole texts, so the input must already look the way the writer prints:
// compact, every key present in the writer's order, nulls spelled out, and whole floating-point
// values with a fraction, as in 100.0. Inside instruments, "z" stands before "a" to show that the
// keys there are not sorted on the way through.
TEST(OrderJson, FullRoundTripKeepsValuesAndVerbatimInstruments) {
    const std::string text =
        R"({"account":"A1","orderId":"1","orderCode":"C","version":3,"clientOrderId":"c",)"
        R"("actionCode":"N","legCount":1,"type":"LIMIT","instrument":"AAPL","status":"WORKING",)"
        R"("finalStatus":false,"side":"BUY","tif":"DAY","legs":[{"instrument":"AAPL",)"
        R"("positionEffect":"OPENING","price":1.5,"legRatio":1.0,"quantity":100.0,)"
        R"("filledQuantity":0.0,"remainingQuantity":100.0,"averagePrice":null}],)"
        R"("issueTime":"t1","transactionTime":"t2","orderChainId":"ch","quantity":100.0,)"
        R"("limitPrice":187.25,"averagePrice":null,"filledQuantity":0.0,"remainingQuantity":100.0,)"
        R"("rejectReason":null,"timeInForce":"DAY","instruments":{"z":[1,"two",{"x":null}],"a":2},)"
        R"("createdTime":1700000000000,"modifiedTime":-1,"lastFillTime":null})";
    const auto order = read_order(parse(text));
    ASSERT_TRUE(order) << order.error();
    EXPECT_EQ(dump_compact(write_order(*order)), text);
}

TEST(OrderJson, InstrumentsOfAnyShapeComeBackUnchanged) {
    // An array, an object, a number and a string all go through, because this field is kept as raw
    // JSON and not read into a type. Each sample must be in compact form, as it is compared with
    // compact output.
    for (const char* instruments : {R"([{"b":1,"a":2}])", R"({"b":1,"a":[]})", "12.5", "\"x\""}) {
        const auto order = read_order(parse(std::string(R"({"instruments":)") + instruments + "}"));
        ASSERT_TRUE(order) << order.error();
        EXPECT_EQ(dump_compact(write_order(*order)["instruments"]), instruments);
    }
}

// The key is "type" although the C++ fields are order_type and instrument_type. A key spelled like
// the field counts as unknown, so "X" is ignored and must neither overwrite the value nor raise a
// duplicate error.
TEST(OrderJson, TypeKeyFillsOnlyTheTypeFields) {
    const auto order = read_order(parse(R"({"type":"LIMIT","orderType":"X"})"));
    ASSERT_TRUE(order);
    EXPECT_EQ(order->order_type, "LIMIT");
    const auto instrument = read_instrument(parse(R"({"type":"STOCK","instrumentType":"X"})"));
    ASSERT_TRUE(instrument);
    EXPECT_EQ(instrument->instrument_type, "STOCK");
}

TEST(OrderJson, LegsNullIsAbsentAndEmptyArrayIsEmptyList) {
    const auto none = read_order(parse(R"({"legs":null})"));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->legs.has_value());
    const auto empty = read_order(parse(R"({"legs":[]})"));
    ASSERT_TRUE(empty);
    ASSERT_TRUE(empty->legs.has_value());
    EXPECT_TRUE(empty->legs->empty());
    const auto two = read_order(parse(R"({"legs":[{"instrument":"A"},{"instrument":"B"}]})"));
    ASSERT_TRUE(two);
    // The size is asserted before the second element is used, because indexing a vector does not
    // check its range.
    ASSERT_EQ(two->legs->size(), 2u);
    EXPECT_EQ((*two->legs)[1].instrument, "B");
}

TEST(RecordJson, AcceptsMatchingTypesAndSkipsUnknownKeys) {
    // The integer 10 is accepted for a floating-point field and becomes 10.0, and the unknown key
    // is skipped together with its nested value.
    const auto order = read_order(parse(R"({"quantity":10,"version":-5,"extra":{"any":[1]}})"));
    ASSERT_TRUE(order) << order.error();
    EXPECT_EQ(order->quantity, 10.0);
    EXPECT_EQ(order->version, -5);

    const auto position = read_position(parse(R"({"positionKey":{"positionCode":"X"}})"));
    ASSERT_TRUE(position);
    ASSERT_TRUE(position->position_key);
    EXPECT_EQ(position->position_key->position_code, "X");
    EXPECT_FALSE(position->position_key->instrument_id);

    const auto instrument = read_instrument(parse(
        R"({"precision":2147483647,"open":true,"additionalFields":{"borrow":"HTB","x":"1"}})"));
    ASSERT_TRUE(instrument) << instrument.error();
    // The largest value a signed 32-bit integer holds. The table of refusals below has the next
    // one up, 2147483648, so the two together pin the limit.
    EXPECT_EQ(instrument->precision, 2147483647);
    EXPECT_EQ(instrument->additional_fields->at("borrow"), "HTB");

    // Exponent notation is an ordinary number here, so 1e3 reads as 1000.0, while an explicit null
    // leaves the field empty just as a missing key does.
    const auto metrics = read_account_metrics(parse(R"({"equity":1e3,"openPl":null})"));
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->equity, 1000.0);
    EXPECT_FALSE(metrics->open_pl);
}

TEST(RecordJson, RefusesWrongTypesNamingKeyAndRecord) {
    // Each row gives a reader, a text it must refuse, and fragments that must each occur somewhere
    // in the error. Fragments leave the rest of the wording free. The version row uses
    // 9223372036854775808, one above the largest signed 64-bit integer, and the leg row expects
    // the inner field, its record and the outer key, so the error has to carry the whole path.
    const struct {
        std::optional<JsonError> (*read)(json::Value);
        const char* json;
        std::vector<std::string> mentions;
    } cases[] = {
        {error_of<read_order>, R"({"createdTime":1.5})", {"createdTime", "struct Order"}},
        {error_of<read_order>, R"({"version":9223372036854775808})", {"version"}},
        {error_of<read_order>, R"({"orderId":7})", {"orderId", "struct Order"}},
        {error_of<read_order>, R"({"finalStatus":"true"})", {"finalStatus"}},
        {error_of<read_order>, R"({"legs":{}})", {"legs"}},
        {error_of<read_order>, R"({"legs":[{"price":"1"}]})", {"price", "struct OrderLeg", "legs"}},
        {error_of<read_order>, R"({"orderId":"1","orderId":"2"})", {"duplicate field `orderId`"}},
        {error_of<read_order>, R"([])", {"struct Order"}},
        {error_of<read_instrument>,
         R"({"additionalFields":{"a":"x","b":1}})",
         {"additionalFields", "struct Instrument"}},
        {error_of<read_instrument>, R"({"precision":2147483648})", {"precision"}},
        {error_of<read_position>, R"({"positionKey":"X"})", {"positionKey", "struct Position"}},
        {error_of<read_position>, R"("text")", {"struct Position"}},
        {error_of<read_order_leg>, R"(1)", {"struct OrderLeg"}},
        {error_of<read_position_key>, R"(null)", {"struct PositionKey"}},
        {error_of<read_account_metrics>, R"({"equity":"1"})", {"equity", "struct AccountMetrics"}},
        {error_of<read_account_metrics>,
         R"({"equity":1,"equity":2})",
         {"duplicate field `equity`"}},
    };
    for (const auto& c : cases) {
        const auto error = c.read(parse(c.json));
        ASSERT_TRUE(error) << c.json;
        for (const auto& word : c.mentions) {
            EXPECT_NE(error->find(word), std::string::npos) << c.json << " -> " << *error;
        }
    }
}

// An instrument's additional fields read exactly as a map of texts would (the same fault first,
// in text order), and come out sorted by name.
TEST(RecordJson, AdditionalFieldsReadAsAMapOfTexts) {
    // Twenty fields in descending order of number, from k19 down to k0, so the reader has to
    // reorder them. The text is left ending in a comma, ready for one more field or for the
    // closing brace.
    std::string many = "{";
    for (int i = 0; i < 20; ++i) many += "\"k" + std::to_string(19 - i) + "\":\"v\",";
    // Every text is tried as the value of additionalFields. Some are valid, and the others hold
    // one or more faults, where it matters which is reported first.
    const char* cases[] = {
        R"({"b":"2","a":"1","c":"3"})",
        R"({"ab":"1","a":"2","é":"3","z":"4","abc":"5"})",  // prefixes, bytes above 0x7f
        R"({})",
        R"({"a":"x","a":"y"})",
        R"({"a":"x","b":1,"a":"y"})",  // the wrong type comes first
        R"({"a":"x","b":"y","a":1})",  // a repeat whose value is also wrong: the repeat
        R"({"b":"1","a":"2","b":"3","a":"4"})",
        R"({"a":"1","b":"2","b":"3","a":"4"})",
        R"({"a":null})",
        R"({"a":"x","b":["y"]})",
        R"("text")",
    };
    std::vector<std::string> texts(std::begin(cases), std::end(cases));
    // The copy with the repeated k3 has to be made before the next statement, which turns the
    // trailing comma into the closing brace.
    texts.push_back(many + R"("k3":"again"})");
    many.back() = '}';
    texts.push_back(many);
    // More fields than are sorted on the stack.
    std::string spilling = "{";
    // Seventy fields, s70 down to s1, built the same way, once with s7 repeated at the end and
    // once valid. Reducing the count could leave the larger path untested.
    for (int i = 0; i < 70; ++i) spilling += "\"s" + std::to_string(70 - i) + "\":\"v\",";
    texts.push_back(spilling + R"("s7":"again"})");
    spilling.back() = '}';
    texts.push_back(spilling);
    for (const auto& text : texts) {
        // The reference result comes from the same text read as a plain map. No expected values
        // are listed, so a new case needs only a new text.
        const auto as_map = json::read_map(parse(text), json::read_text);
        const auto instrument = read_instrument(parse(R"({"additionalFields":)" + text + "}"));
        if (!as_map) {
            ASSERT_FALSE(instrument) << text;
            // The message must begin with exactly what the map reader says and then add where it
            // happened, so both the kind of fault and the choice among several faults have to
            // agree.
            EXPECT_EQ(instrument.error(),
                      as_map.error() + " at field `additionalFields` of struct Instrument");
            continue;
        }
        ASSERT_TRUE(instrument) << text << ": " << instrument.error();
        ASSERT_TRUE(instrument->additional_fields);
        EXPECT_EQ(*instrument->additional_fields, TextFields(*as_map)) << text;
        // Checked separately from equality, since the order of the fields is a promise of its own.
        EXPECT_TRUE(std::ranges::is_sorted(*instrument->additional_fields)) << text;
    }
}

// A floating-point 100 must print as 100.0 so that it stays recognisable as a float, while the
// integer time prints as a bare 5.
TEST(OrderJson, WholeFloatsAreWrittenWithFraction) {
    Order order;
    order.quantity = 100.0;
    order.created_time = 5;
    const auto written = write_order(order);
    EXPECT_EQ(dump_compact(written["quantity"]), "100.0");
    EXPECT_EQ(dump_compact(written["createdTime"]), "5");
}

}  // namespace
}  // namespace corvdesk
