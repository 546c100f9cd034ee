/*
 * Tests how a text frame from the stream is split into a tracking id and typed events. A frame is
 * a run of parts separated by bars: an id, byte lengths and JSON envelopes. The table of frames
 * runs through decode_frame, with and without readable bytes after the text, and through
 * decode_frame_taking, and all of them must agree. Further tests use a snapshot of over a
 * megabyte, the account id in its various JSON forms, and a known type with a body of the wrong
 * shape.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/dxtrade/stream/frame_decoder.hpp"
#include "core/dxtrade/stream/stream_diagnostics.hpp"
#include "decode_helpers.hpp"

namespace corvdesk::dxtrade {
namespace {

using testing::as;
using testing::decode_one;
using testing::envelope;

// 36 characters in groups of 8, 4, 4, 4 and 12. The capitals near the end show that hex digits of
// either case are accepted and kept as sent.
constexpr std::string_view kId = "0f8a4b2c-1d3e-4f50-8a6b-7c8d9e0fA1B2";

struct FrameCase {
    // Becomes part of the test name, so it must be unique in the table and free of spaces and
    // punctuation.
    std::string name;
    std::string frame;
    // Empty when the frame must give no id, which is not the same as an id of zero length.
    std::optional<std::string> tracking_id;
    std::vector<std::string> labels;  // message_label of each event, in order
};

class FrameDecoding : public ::testing::TestWithParam<FrameCase> {};

// Decodes the frame in the plain way first and uses that result as the reference for the other
// ways to call the decoder. Those are compared event by event, not just by label.
TEST_P(FrameDecoding, YieldsTrackingIdAndEventsInOrder) {
    const auto& c = GetParam();
    const auto frame = decode_frame(c.frame);
    EXPECT_EQ(frame.tracking_id, c.tracking_id);
    std::vector<std::string> labels;
    for (const auto& event : frame.events) labels.push_back(message_label(event));
    EXPECT_EQ(labels, c.labels);

    // Parsed in place, from a string whose spare capacity the caller vouches for, and from a
    // view whose following bytes belong to other text: the same result.
    std::string held;
    // The capacity is reserved before the text is assigned, so that at least kParsePadding bytes
    // lie between the end of the text and the end of the buffer.
    held.reserve(c.frame.size() + json::kParsePadding);
    held = c.frame;
    // The bytes after the view are real bars. A decoder that took them for part of the frame would
    // see separators that are not there.
    std::string longer = c.frame + std::string(json::kParsePadding, '|');
    // The second value of a pair tells how many bytes past the end of the text may be read. It
    // permits reading them, not using them as input.
    for (const auto& [text, readable] :
         {std::pair{std::string_view(held), held.capacity() - held.size()},
          std::pair{std::string_view(longer).substr(0, c.frame.size()), json::kParsePadding}}) {
        const auto in_place = decode_frame(text, readable);
        EXPECT_EQ(in_place.tracking_id, c.tracking_id);
        // ASSERT, because the loop below indexes both lists with the same counter.
        ASSERT_EQ(in_place.events.size(), frame.events.size());
        for (std::size_t i = 0; i < frame.events.size(); ++i) {
            EXPECT_EQ(in_place.events[i], frame.events[i]) << i;
        }
    }
    // Handed over, with and without spare capacity: the same again.
    std::string exact(c.frame.begin(), c.frame.end());
    exact.shrink_to_fit();
    // text is a copy of its own, so moving it into the decoder leaves held and exact untouched.
    for (std::string text : {held, exact}) {
        const auto taken = decode_frame_taking(std::move(text));
        EXPECT_EQ(taken.tracking_id, c.tracking_id);
        ASSERT_EQ(taken.events.size(), frame.events.size());
        for (std::size_t i = 0; i < frame.events.size(); ++i) {
            EXPECT_EQ(taken.events[i], frame.events[i]) << i;
        }
    }
}

const std::string kAccounts = envelope("ACCOUNTS", "{}");
// The accountId of the envelope is null here. The new account stands in the body.
const std::string kSwitched = envelope("ACCOUNT_SWITCHED", R"({"accountId":"A1"})");
// The back end does not escape "|" inside strings.
const std::string kAccountsWithBar =
    envelope("ACCOUNTS", R"({"currentAccount":{"id":7,"accountCode":"A|B","paperMoney":true}})");
// The account is passed as 7 without quotes, so the envelope carries it as a number.
const std::string kMetrics = envelope("ACCOUNT_METRICS", R"({"allMetrics":{"equity":5}})", "7");

// "<byte length>|<envelope>" for each envelope, joined as the back end frames them.
std::string length_prefixed(const std::vector<std::string>& envelopes) {
    std::string frame;
    // The length counts the bytes of the envelope alone, without either bar. kAccounts has 46
    // bytes, so it becomes "46|", the envelope and a closing "|".
    for (const std::string& e : envelopes) frame += std::to_string(e.size()) + "|" + e + "|";
    return frame;
}

// A bar separates parts just outside JSON strings, so the cases put bars beside escaped quotes and
// backslashes. A broken part is skipped and must not hide the envelopes after it, even if it holds
// a stray quote. Digits directly after an envelope are taken as the next length, but other
// trailing text makes that envelope unreadable. The first id wins, and one with an extra character
// or a letter beyond f is ignored. An unknown or differently cased type still gives an event,
// labelled with its own text.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameDecoding,
    ::testing::Values(
        FrameCase{"HandshakeFrame", std::string(kId) + "|12|X|", std::string(kId), {}},
        FrameCase{"TwoLengthPrefixedEnvelopes",
                  std::to_string(kAccounts.size()) + "|" + kAccounts + "|" +
                      std::to_string(kSwitched.size()) + "|" + kSwitched + "|",
                  std::nullopt,
                  {"Accounts", "AccountSwitched"}},
        FrameCase{"NextLengthPrefixRightAfterAnEnvelope",
                  std::to_string(kAccounts.size()) + "|" + kAccounts +
                      std::to_string(kSwitched.size()) + "|" + kSwitched,
                  std::nullopt,
                  {"Accounts", "AccountSwitched"}},
        FrameCase{"OtherTrailingTextStaysUnreadable", kSwitched + "x", std::nullopt, {}},
        FrameCase{"BarInsideAStringOfOneOfTwoEnvelopes",
                  length_prefixed({kAccountsWithBar, kMetrics}),
                  std::nullopt,
                  {"Accounts", "AccountMetrics"}},
        FrameCase{
            "BarsNextToEscapedQuotes",
            length_prefixed({envelope("NOTE", R"({"text":"say \"|\" and |\"x|"})"), kSwitched}),
            std::nullopt,
            {"NOTE", "AccountSwitched"}},
        FrameCase{"EscapedBackslashEndsTheStringBeforeTheBar",
                  length_prefixed({envelope("NOTE", R"({"path":"C:\\"})"), kAccountsWithBar}),
                  std::nullopt,
                  {"NOTE", "Accounts"}},
        FrameCase{"StringThatLooksLikeLengthPrefixes",
                  std::string(kId) + "|" +
                      length_prefixed({envelope("NOTE", R"({"text":"|12|34|"})"), kSwitched}),
                  std::string(kId),
                  {"NOTE", "AccountSwitched"}},
        FrameCase{"StrayQuoteInABrokenPartLosesNothingAfterIt",
                  "{bad\"}|" + kSwitched + "|" + kAccounts,
                  std::nullopt,
                  {"AccountSwitched", "Accounts"}},
        FrameCase{"SecondIdIsNotTaken",
                  std::string(kId) + "|aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee|" + kSwitched,
                  std::string(kId),
                  {"AccountSwitched"}},
        FrameCase{"IdOfWrongLengthIsJustUnreadable",
                  std::string(kId) + "0|" + kSwitched,
                  std::nullopt,
                  {"AccountSwitched"}},
        FrameCase{"IdWithNonHexCharacter",
                  "0f8a4b2c-1d3e-4f50-8a6b-7c8d9e0fa1bZ|" + kSwitched,
                  std::nullopt,
                  {"AccountSwitched"}},
        FrameCase{"EmptyFrame", "", std::nullopt, {}},
        FrameCase{"OnlyBarsAndDigits", "||123||", std::nullopt, {}},
        FrameCase{"EnvelopeAsArray",
                  R"(["ACCOUNT_SWITCHED",null,{"accountId":"A1"}])",
                  std::nullopt,
                  {"AccountSwitched"}},
        FrameCase{"ShortArrayIsNoEnvelope", R"(["ACCOUNT_SWITCHED",null])", std::nullopt, {}},
        FrameCase{"UnreadablePartsAreSkipped",
                  "{not json}|" + kSwitched + "|{\"body\":1}|{\"type\":7}|[1,2,3]",
                  std::nullopt,
                  {"AccountSwitched"}},
        FrameCase{"RepeatedEnvelopeKeyIsUnreadable",
                  R"({"type":"ACCOUNTS","type":"ACCOUNTS","body":{}})",
                  std::nullopt,
                  {}},
        FrameCase{
            "UnknownTypeKeepsItsText", envelope("NEW_THING", "[1]"), std::nullopt, {"NEW_THING"}},
        FrameCase{"TypeComparisonIsCaseSensitive",
                  envelope("accounts", "{}"),
                  std::nullopt,
                  {"accounts"}}),
    [](const auto& info) { return info.param.name; });

// A snapshot of megabytes, handed over: the text is freed once parsed (before the records are
// read from the parsed document) and every record still reads as from the text kept alive, also
// when more envelopes follow the first one.
TEST(FrameDecoding, SnapshotFrameHandedOverReadsLikeOneKeptAlive) {
    // Builds one JSON array of 5000 orders that differ in their numbers, so a record read from the
    // wrong place would show up in the comparison.
    std::string body = "[";
    for (int n = 0; n < 5000; ++n) {
        if (n > 0) body += ",";
        body += R"({"orderId":"o-)" + std::to_string(n) +
                R"(","version":1,"type":"LIMIT","status":"WORKING","side":"BUY","tif":"DAY",)"
                R"("instrument":"SYMBOL-WITH-A-LONG-NAME-)" +
                std::to_string(n) +
                R"(","issueTime":"2024-01-15T14:30:00Z","limitPrice":187.5,)"
                R"("legs":[{"instrument":"S)" +
                std::to_string(n) + R"(","price":187.5,"quantity":100}]})";
    }
    body += "]";
    // The account is a JSON string here, so its quotes are part of the argument.
    const std::string orders = envelope("ORDERS", body, R"("A1")");
    // Makes sure that the text is over 1048576 bytes, which takes about 210 bytes per record. If
    // someone shortens the records, the test fails here instead of quietly covering a small frame.
    ASSERT_GT(orders.size(), std::size_t{1} << 20);
    // The same snapshot with a length, without one, before another envelope, after one, and behind
    // a tracking id.
    for (const std::string& text :
         {length_prefixed({orders}), orders, length_prefixed({orders, kSwitched}),
          length_prefixed({kSwitched, orders}),
          std::string(kId) + "|" + length_prefixed({orders})}) {
        const DecodedFrame kept = decode_frame(text);
        ASSERT_FALSE(kept.events.empty());
        std::string received;
        // Reserved first so that the text is handed over with room for the parser after its end.
        received.reserve(text.size() + json::kParsePadding);
        received = text;
        // received gives up its text here and is not read again. The records checked below must
        // therefore not depend on it.
        const DecodedFrame taken = decode_frame_taking(std::move(received));
        EXPECT_EQ(taken.tracking_id, kept.tracking_id);
        ASSERT_EQ(taken.events.size(), kept.events.size());
        for (std::size_t i = 0; i < kept.events.size(); ++i) {
            EXPECT_EQ(taken.events[i], kept.events[i]) << i;
        }
        // The snapshot is not the first event when kSwitched comes before it, so it is looked up
        // by type.
        const auto read = std::ranges::find_if(taken.events, [](const StreamEvent& event) {
            return std::holds_alternative<stream_event::Orders>(event);
        });
        ASSERT_NE(read, taken.events.end());
        const auto& records = as<stream_event::Orders>(*read).orders;
        ASSERT_EQ(records.size(), 5000u);
        // The last record is looked at on its own to show that the list was read to its end with
        // the right values, and not just equally in both ways.
        EXPECT_EQ(records.back().order_id, "o-4999");
        EXPECT_EQ(records.back().instrument, "SYMBOL-WITH-A-LONG-NAME-4999");
    }
}

struct AccountTextCase {
    std::string name;
    // Raw JSON that is pasted in after the key, so a string has to bring its own quotes.
    std::string account_json;  // empty: key absent
    std::string expected;
};

class EnvelopeAccountText : public ::testing::TestWithParam<AccountTextCase> {};

// Whatever JSON value the envelope has as accountId, the event holds it as text.
TEST_P(EnvelopeAccountText, RendersTheAccountIdValue) {
    const auto& c = GetParam();
    // An empty account_json drops the key itself, since an empty value after the colon would not
    // be valid JSON.
    const std::string text =
        c.account_json.empty()
            ? std::string(R"({"type":"POSITIONS","body":[]})")
            : R"({"type":"POSITIONS","accountId":)" + c.account_json + R"(,"body":[]})";
    // The decoded event is a temporary, and as returns a reference into it. That works because the
    // comparison ends within the same statement.
    EXPECT_EQ(as<stream_event::Positions>(decode_one(text)).account_id, c.expected);
}

// 12345 gives the same text with and without quotes, so callers can compare ids without knowing
// which form was sent. Null and a missing key both give empty text. An object keeps its key order,
// with b before a.
INSTANTIATE_TEST_SUITE_P(
    Values, EnvelopeAccountText,
    ::testing::Values(AccountTextCase{"Number", "12345", "12345"},
                      AccountTextCase{"String", "\"12345\"", "12345"},
                      AccountTextCase{"Null", "null", ""}, AccountTextCase{"Absent", "", ""},
                      AccountTextCase{"True", "true", "true"},
                      AccountTextCase{"Object", R"({"b":1,"a":[2]})", R"({"b":1,"a":[2]})"}),
    [](const auto& info) { return info.param.name; });

// The table above compares labels and would not notice a shortened value. Here the account code
// must come back as "A|B", with the bar inside it.
TEST(FrameDecoding, KeepsABarInsideAStringAsPartOfTheValue) {
    const auto frame = decode_frame(length_prefixed({kAccountsWithBar, kMetrics}));
    ASSERT_EQ(frame.events.size(), 2u);
    const auto& current = as<stream_event::Accounts>(frame.events[0]).body.current_account;
    // Asserted before the access below, because current_account is optional.
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->account_code, "A|B");
}

// ORDERS is a known type, but its body here is an object and not the array used in the snapshot
// test. Such a message becomes Unknown with its type and body kept, instead of being dropped.
TEST(UnknownMessage, KeepsTypeAndBodyAndGivesNoBrokerEvents) {
    const auto event = decode_one(envelope("ORDERS", R"({"orderId":"1"})"));
    const auto& unknown = as<stream_event::Unknown>(event);
    EXPECT_EQ(unknown.msg_type, "ORDERS");
    EXPECT_EQ(unknown.raw.get().at("orderId"), "1");
    // An Unknown event stays out of what the broker reports, so a malformed message cannot turn
    // into an order.
    EXPECT_TRUE(to_broker_events(event).empty());
}

}  // namespace
}  // namespace corvdesk::dxtrade
