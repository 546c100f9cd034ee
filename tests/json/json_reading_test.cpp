/*
 * Checks JSON reading from the bottom up: parsing a text, typed readers for single values, records
 * with their field rules, the one-walk field reader, views on a parsed document, and writing back
 * to text. Most tests are tables of a text and its expected result, walked by a loop that shows
 * the text when a row fails. Where two routes should agree, one is held against the other, as with
 * parsing in place and parsing from a copy. Typed and record errors are compared word for word, so
 * rewording a message in the readers means changing these tables too.
 */
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json/json_document.hpp"
#include "core/json/json_record.hpp"
#include "core/json/json_write.hpp"
#include "core/model/json_value.hpp"
#include "support/parsed_json.hpp"

namespace corvdesk::json {
namespace {

using test::parsed_json;

// Arrays inside each other, the innermost empty: nested(3) is "[[[]]]", three levels in six
// characters.
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonParse, RefusesWhatIsNotJsonAndWhatNestsTooDeep) {
    // The depth rows sit on both sides of the limit: 512 levels parse, 513 do not. The
    // 200000-character row wraps nested(kMaxJsonDepth) in one more array, so it is 513 deep as
    // well. In the row with 2000 brackets, an escaped quote comes before the closing one: a scan
    // that took it for the end of the string would misjudge what follows.
    const struct {
        std::string text;
        std::optional<ParseFailure> failure;  // nothing: parses
        std::string mentions;
    } cases[] = {
        {"{", ParseFailure::Invalid, "[json.exception.parse_error.101]"},
        {"", ParseFailure::Invalid, "parse_error"},
        {"[1,]", ParseFailure::Invalid, "parse_error"},
        {"nul", ParseFailure::Invalid, "parse_error"},
        {"1 2", ParseFailure::Invalid, "parse_error"},
        {"{\"a\":\"\xff\"}", ParseFailure::Invalid, "parse_error"},  // invalid UTF-8
        {"\"\\ud800\"", ParseFailure::Invalid, "parse_error"},       // lone surrogate
        {"\"a\x01\"", ParseFailure::Invalid, "parse_error"},         // unescaped control
        {"1e400", ParseFailure::Invalid, "number overflow"},
        {nested(kMaxJsonDepth), std::nullopt, ""},
        {nested(kMaxJsonDepth + 1), ParseFailure::TooDeep, "JSON nested deeper than 512 levels"},
        // Past the parser's first buffer, the bound still holds.
        {"[\"" + std::string(200000, 'x') + "\"," + nested(kMaxJsonDepth) + "]",
         ParseFailure::TooDeep, "nested deeper"},
        // Brackets inside strings are text, not nesting.
        {"[\"" + std::string(2000, '[') + "\\\"\"]", std::nullopt, ""},
        {"  {\"a\" : 1}  ", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto document = parse(c.text);
        // Some texts are thousands of characters long; the first 40 are enough to tell the row.
        const std::string shown = c.text.substr(0, 40);
        if (!c.failure) {
            // The streamed part is evaluated only when the expectation fails, so error() is not
            // asked of a document that parsed.
            EXPECT_TRUE(document) << shown << ": " << document.error().text;
            continue;
        }
        // Has to stop the test here: the lines below ask for the error, which exists only if the
        // parse failed.
        ASSERT_FALSE(document) << shown;
        EXPECT_EQ(document.error().failure, *c.failure) << shown;
        // Only a part of the message is compared, so the rest of the wording may change without
        // touching the table.
        EXPECT_NE(document.error().text.find(c.mentions), std::string::npos)
            << shown << " -> " << document.error().text;
        // try_parse must refuse the same texts; it gives no reason to compare.
        EXPECT_FALSE(try_parse(c.text)) << shown;
    }
}

// The text at the end of a buffer with exactly the padding the parser may read after it; with
// less, or none at all, the parser must take its own copy. On Linux the buffer ends at a page the
// process may not read, so a parser reading further than promised crashes the test.
class BufferEndingAtForbiddenPage {
  public:
    explicit BufferEndingAtForbiddenPage(std::size_t size) {
#if defined(__linux__)
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages, since protection works by the page. With pages of 4096 bytes,
        // a size of 5000 gives 8192 usable bytes and a length_ of 12288, the last page being the
        // forbidden one.
        const std::size_t usable = (size + page_ - 1) / page_ * page_;
        length_ = usable + page_;
        void* mapped =
            mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // Leaves end_ null, which ready() reports; a constructor has no way to return the failure.
        if (mapped == MAP_FAILED) return;
        base_ = static_cast<char*>(mapped);
        mprotect(base_ + usable, page_, PROT_NONE);
        // The first forbidden byte: text is placed backwards from here, so that the spare bytes
        // run out exactly at the protected page.
        end_ = base_ + usable;
#else
        // Without a protected page a read past the end is not sure to crash, but the comparisons
        // of results still hold.
        fallback_.resize(size);
        end_ = fallback_.data() + fallback_.size();
#endif
    }
    ~BufferEndingAtForbiddenPage() {
#if defined(__linux__)
        // Unmaps the forbidden page along with the usable ones, hence length_ and not the usable
        // size.
        if (base_ != nullptr) munmap(base_, length_);
#endif
    }
    // A copy would unmap the same pages twice, or, with the fallback, keep an end_ that points
    // into the other object's string.
    BufferEndingAtForbiddenPage(const BufferEndingAtForbiddenPage&) = delete;
    BufferEndingAtForbiddenPage& operator=(const BufferEndingAtForbiddenPage&) = delete;

    // `text` placed so that exactly `after` bytes follow it before the end; its view.
    std::string_view place(std::string_view text, std::size_t after) {
        // The text and the `after` bytes together must fit in the size given to the constructor,
        // or the start would lie before the buffer. Each call writes over the text placed before
        // it, so an earlier view must no longer be used.
        char* start = end_ - after - text.size();
        std::memcpy(start, text.data(), text.size());
        std::memset(start + text.size(), '{', after);  // not JSON: must not be read as part of it
        return {start, text.size()};
    }
    bool ready() const {
        return end_ != nullptr;
    }

  private:
    // One past the last byte that may be read; null until the buffer is there.
    char* end_ = nullptr;
#if defined(__linux__)
    char* base_ = nullptr;
    std::size_t page_ = 0;
    // The whole mapping, with the forbidden page.
    std::size_t length_ = 0;
#else
    std::string fallback_;
#endif
};

TEST(JsonParse, ParsesInPlaceOnlyWithinTheBytesTheCallerVouchesFor) {
    const std::string large = "[\"" + std::string(100000, 'x') + "\"," + nested(40) + ",-1.5e3]";
    // Texts of a megabyte and more are parsed by a parser of their own.
    const std::string spaces(std::size_t{1} << 20, ' ');
    const std::string huge =
        "[\"" + std::string(std::size_t{1} << 20, 'x') + "\"," + nested(40) + "]";
    // Mixes texts that parse, that break the syntax and that nest too deep, on both sides of a
    // megabyte, so that either parser meets each kind. The blanks before or inside a text only
    // serve to make it long.
    const struct {
        std::string text;
        bool parses;
    } cases[] = {
        {huge, true},
        {spaces + nested(kMaxJsonDepth + 1), false},
        {"[" + spaces + "123456789012345678901234567890]", true},
        {spaces + "[1,]", false},
        {R"({"a":[1,2.5,"\u00e9x"],"b":null})", true},
        {"-12", true},
        {"\"ends with an escape\\\\\"", true},
        {large, true},
        {R"({"a":1)", false},
        {"[1,]", false},
        {"{\"a\":\"\xff\"}", false},
        {nested(kMaxJsonDepth + 1), false},
        {"123456789012345678901234567890", true},  // widened to a float: parsed from a copy
    };
    // Ample for the longest row, the blanks followed by nested(kMaxJsonDepth + 1): 1048576 + 1026
    // bytes and the padding, in a buffer of more than two megabytes.
    BufferEndingAtForbiddenPage buffer(huge.size() + spaces.size() + 2 * kParsePadding);
    ASSERT_TRUE(buffer.ready());
    for (const auto& c : cases) {
        const std::string shown = c.text.substr(0, 40);
        // The reference: a parse that is promised nothing about the bytes behind the text.
        const auto expected = parse(c.text);
        // Exactly enough, more than enough, none and one too few. The first two allow parsing in
        // place, and with the first, one byte read beyond the padding hits the forbidden page. The
        // last two call for a copy: a parser that read a full padding there would run into that
        // page.
        for (const std::size_t after :
             {kParsePadding, kParsePadding + 3, std::size_t{0}, kParsePadding - 1}) {
            const std::string_view placed = buffer.place(c.text, after);
            const auto document = parse(placed, after);
            // Stops the test on a mismatch, because the branches below read the root or the error
            // of both parses.
            ASSERT_EQ(document.has_value(), c.parses) << shown << " with " << after;
            EXPECT_EQ(try_parse(placed, after).has_value(), c.parses) << shown;
            if (document) {
                EXPECT_EQ(document->root().compact_text(), expected->root().compact_text());
            } else {
                // Failure and message must match too, so a caller cannot tell from an error
                // whether the text was copied.
                EXPECT_EQ(document.error().failure, expected.error().failure) << shown;
                EXPECT_EQ(document.error().text, expected.error().text) << shown;
            }
        }
    }
}

TEST(JsonParse, TellsIntegersFromFloatsAndWidensOnlyTooBigIntegers) {
    // The rows walk the edges of the 64-bit types: up to 2^63 - 1 is Integer, from 2^63 to 2^64 -
    // 1 Unsigned, and 2^64 or anything below -2^63 becomes Float. A fraction or an exponent makes
    // a Float even of a whole number, as with 1.0 and 1e2.
    const struct {
        const char* text;
        Kind kind;
        double as_double;
    } cases[] = {
        {"5", Kind::Integer, 5.0},
        {"-0", Kind::Integer, 0.0},
        {"1.0", Kind::Float, 1.0},
        {"1e2", Kind::Float, 100.0},
        {"9223372036854775807", Kind::Integer, 9223372036854775807.0},
        {"9223372036854775808", Kind::Unsigned, 9223372036854775808.0},
        {"18446744073709551615", Kind::Unsigned, 18446744073709551615.0},
        {"18446744073709551616", Kind::Float, 18446744073709551616.0},
        {"-9223372036854775809", Kind::Float, -9223372036854775809.0},
        {"123456789012345678901234567890", Kind::Float, 123456789012345678901234567890.0},
    };
    for (const auto& c : cases) {
        const Value value = parsed_json(c.text);
        EXPECT_EQ(value.kind(), c.kind) << c.text;
        // Exact comparison works because both sides are the double nearest to the same digits.
        // 9223372036854775807 rounds to 2^63, the same double as the next row's, so there only the
        // kind tells the two apart.
        EXPECT_EQ(value.as_double(), c.as_double) << c.text;
    }
    // Widening one integer leaves the others as they are.
    const Value mixed = parsed_json("[9223372036854775808, 123456789012345678901234567890, 7]");
    // The middle element is too big for 64 bits; its neighbours must keep the kinds they would
    // have alone.
    std::vector<Kind> kinds;
    for (const Value element : mixed.elements()) kinds.push_back(element.kind());
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Unsigned, Kind::Float, Kind::Integer}));
}

// One reader's outcome as text: the value read, or "error: ...".
template <class T>
std::string outcome(const std::expected<T, ReadError>& read) {
    if (!read) return "error: " + read.error();
    // Chosen at compile time, because std::to_string takes neither a string nor an optional and
    // the unused branches must not be compiled for them.
    if constexpr (std::is_same_v<T, std::string>) {
        return *read;
    } else if constexpr (std::is_same_v<T, std::optional<double>>) {
        // "empty" is a successful read without a number, as "NaN" gives, and so differs from an
        // error. Numbers come with six decimals: 1.5 is "1.500000".
        return *read ? std::to_string(**read) : "empty";
    } else {
        return std::to_string(*read);
    }
}

TEST(JsonTypedValues, ReadTheirOwnTypeAndNameWhatTheyFound) {
    // Lambdas without captures convert to a plain function pointer, so each row can name its own
    // reader although their result types differ. The messages draw a line the rows check: an
    // integer out of range is an "invalid value", another kind of JSON an "invalid type".
    const struct {
        std::string (*read)(Value);
        const char* json;
        const char* expected;
    } cases[] = {
        {[](Value v) { return outcome(read_i64(v)); }, "-5", "-5"},
        {[](Value v) { return outcome(read_i64(v)); }, "1.5",
         "error: invalid type: floating point `1.5`, expected i64"},
        {[](Value v) { return outcome(read_i64(v)); }, "9223372036854775808",
         "error: invalid value: integer `9223372036854775808`, expected i64"},
        {[](Value v) { return outcome(read_i64(v)); }, "-9223372036854775808",
         "-9223372036854775808"},
        {[](Value v) { return outcome(read_i64(v)); }, "\"5\"",
         "error: invalid type: string \"5\", expected i64"},
        {[](Value v) { return outcome(read_i32(v)); }, "2147483648",
         "error: invalid value: integer `2147483648`, expected i32"},
        {[](Value v) { return outcome(read_f64(v)); }, "5", "5.000000"},
        {[](Value v) { return outcome(read_f64(v)); }, "true",
         "error: invalid type: boolean `true`, expected f64"},
        {[](Value v) { return outcome(read_text(v)); }, "7",
         "error: invalid type: integer `7`, expected a string"},
        {[](Value v) { return outcome(read_text(v)); }, "\"x\\u00e9\\\"\"", "x\xc3\xa9\""},
        {[](Value v) { return outcome(read_bool(v)); }, "\"true\"",
         "error: invalid type: string \"true\", expected a boolean"},
        {[](Value v) { return outcome(read_bool(v)); }, "{}",
         "error: invalid type: map, expected a boolean"},
        {[](Value v) { return outcome(read_lenient_f64(v)); }, "\"+1.5\"", "1.500000"},
        {[](Value v) { return outcome(read_lenient_f64(v)); }, "\"NaN\"", "empty"},
        {[](Value v) { return outcome(read_lenient_f64(v)); }, "[]",
         "error: invalid type: array, expected a number or a numeric string"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(parsed_json(c.json)), c.expected) << c.json;
}

// Both fields are optional, so a null or a field left out reads as empty and is no error.
struct Pair {
    std::optional<std::int64_t> a;
    std::optional<std::map<std::string, std::string>> m;
};

// A two-field record read the way the wire readers read theirs.
std::expected<Pair, ReadError> read_pair(Value value, Layout layout) {
    // The order of the names sets the indexes used below, 0 for `a` and 1 for `m`, and the places
    // of the elements when the record comes as an array.
    auto record = Record::open(value, "Pair", {"a", "m"}, layout);
    if (!record) return std::unexpected(record.error());
    Pair pair;
    // The braces evaluate both reads, from left to right, before all_of sees either status, so `m`
    // is read even when `a` has failed.
    const auto status = all_of({optional_field(*record, 0, pair.a, read_i64),
                                optional_field(*record, 1, pair.m, map_of(read_text))});
    if (!status) return std::unexpected(status.error());
    return pair;
}

TEST(JsonRecord, AppliesTheRecordRules) {
    // k0 to k39, each followed by a comma, then k3 once more. The repeat must be found among
    // fields the struct does not know, even when there are many.
    std::string many_unknown = "{";
    for (int i = 0; i < 40; ++i) many_unknown += "\"k" + std::to_string(i) + "\":0,";
    many_unknown += "\"k3\":1}";
    // Repeats are refused for known fields, unknown fields and map keys alike, and an array must
    // have exactly as many elements as the struct has fields. Errors name the place from the
    // inside out: first the key, then the field, then the struct.
    const struct {
        std::string json;
        Layout layout;
        const char* error;  // empty: reads
    } cases[] = {
        {R"({"a":1,"m":{"x":"1"},"extra":[1]})", Layout::ObjectOnly, ""},
        {R"({"a":null})", Layout::ObjectOnly, ""},
        {R"({"a":1,"a":2})", Layout::ObjectOnly, "duplicate field `a` in struct Pair"},
        {R"({"z":1,"m":null,"z":2})", Layout::ObjectOnly, "duplicate field `z` in struct Pair"},
        {many_unknown, Layout::ObjectOnly, "duplicate field `k3` in struct Pair"},
        {R"({"m":{"x":"1","x":"2"}})", Layout::ObjectOnly,
         "duplicate key `x` at field `m` of struct Pair"},
        {R"({"m":{"x":1}})", Layout::ObjectOnly,
         "invalid type: integer `1`, expected a string for key `x` at field `m` of struct Pair"},
        {R"({"a":"1"})", Layout::ObjectOnly,
         "invalid type: string \"1\", expected i64 at field `a` of struct Pair"},
        {R"([1,{"x":"y"}])", Layout::ObjectOrArray, ""},
        {R"([1])", Layout::ObjectOrArray, "invalid length 1, expected struct Pair with 2 elements"},
        {R"([1,null,3])", Layout::ObjectOrArray,
         "invalid length 3, expected struct Pair with 2 elements"},
        {R"([1,null])", Layout::ObjectOnly, "invalid type: array, expected struct Pair"},
        {R"("text")", Layout::ObjectOrArray, "invalid type: string \"text\", expected struct Pair"},
        {R"(null)", Layout::ObjectOrArray, "invalid type: null, expected struct Pair"},
        {R"(2.5)", Layout::ObjectOrArray,
         "invalid type: floating point `2.5`, expected struct Pair"},
    };
    for (const auto& c : cases) {
        const auto pair = read_pair(parsed_json(c.json), c.layout);
        // An empty error marks a row that must read; its values are not compared, only that it
        // reads.
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(pair) << c.json << " -> " << pair.error();
        } else {
            ASSERT_FALSE(pair) << c.json;
            EXPECT_EQ(pair.error(), c.error) << c.json;
        }
    }
    // A list names the element that failed.
    const auto list = read_list(parsed_json(R"([{"a":1},{"a":1,"a":1}])"),
                                [](Value v) { return read_pair(v, Layout::ObjectOnly); });
    ASSERT_FALSE(list);
    // Elements count from 0, so the second one, which repeats `a`, is element 1.
    EXPECT_EQ(list.error(), "element 1: duplicate field `a` in struct Pair");
}

TEST(JsonRecord, PresenceRules) {
    // Index 0 is a field that is there but null, index 1 one that is not there at all; the checks
    // below show which reader treats the two alike.
    auto record = Record::open(parsed_json(R"({"present":null})"), "R", {"present", "absent"});
    ASSERT_TRUE(record);
    // A value no reader would produce here, so finding it again proves the absent field left it
    // untouched.
    std::int64_t value = 7;
    EXPECT_TRUE(defaulted_field(*record, 1, value, read_i64));
    EXPECT_EQ(value, 7);
    // Null is not absence to defaulted_field: it goes to read_i64, which refuses it, and the
    // default does not step in.
    EXPECT_EQ(defaulted_field(*record, 0, value, read_i64).error(),
              "invalid type: null, expected i64 at field `present` of struct R");
    EXPECT_EQ(required_field(*record, 1, value, read_i64).error(), "missing field `absent`");
    std::optional<std::int64_t> optional;
    // Here a null does count as nothing, and the read succeeds with an empty optional.
    EXPECT_TRUE(optional_field(*record, 0, optional, read_i64));
    EXPECT_FALSE(optional);
}

// What the one-walk reader fills below.
struct Read {
    std::optional<std::string> text{};
    std::optional<double> number{};
    std::optional<std::int64_t> integer{};
    std::optional<std::int32_t> small{};
    std::optional<bool> flag{};
    // Compares all fields, so a slot filled by mistake fails a row just as a missing one does.
    bool operator==(const Read&) const = default;
};

// The one-walk reader takes exactly what the general one takes for these slots, and refuses
// (leaving it to the general reader) the rest.
TEST(JsonTypedFields, ReadWhatTheGeneralReaderTakesAndRefuseTheRest) {
    const auto read = [](std::string_view json_text) -> std::optional<Read> {
        // The slots refer to the fields of `out`, so it must be there before them and live through
        // the walk.
        Read out;
        const std::array<TypedField, 5> fields{{{"t", FieldSlot::of(out.text)},
                                                {"n", FieldSlot::of(out.number)},
                                                {"i", FieldSlot::of(out.integer)},
                                                {"s", FieldSlot::of(out.small)},
                                                {"b", FieldSlot::of(out.flag)}}};
        // Slots may already be filled when a later field is refused; returning nothing drops them
        // together with `out`.
        if (!read_fields(parsed_json(json_text), fields)) return std::nullopt;
        return out;
    };
    // Null and a missing field both leave a slot empty, and unknown fields are passed over, but a
    // repeated name is refused even if it is unknown or null. The number slot takes 2^64 - 1,
    // while the integer slot refuses 2^63 and also 1.0. The small slot takes -2147483648, its
    // lowest value, and refuses 2147483648, one past its highest.
    const struct {
        std::string json;
        std::optional<Read> read;  // nothing: refused
    } cases[] = {
        {R"({"i":-5,"n":2,"t":"x","other":[1],"s":-2147483648,"b":false})",
         Read{.text = "x", .number = 2.0, .integer = -5, .small = -2147483648, .flag = false}},
        {R"({"n":1.5,"b":true})", Read{.number = 1.5, .flag = true}},
        {R"({"n":18446744073709551615})", Read{.number = 18446744073709551615.0}},
        {R"({"t":null,"n":null,"i":null,"s":null,"b":null})", Read{}},
        {R"({})", Read{}},
        {R"({"i":1.0})", std::nullopt},
        {R"({"i":9223372036854775808})", std::nullopt},
        {R"({"i":"1"})", std::nullopt},
        {R"({"s":2147483648})", std::nullopt},
        {R"({"b":1})", std::nullopt},
        {R"({"n":"1"})", std::nullopt},
        {R"({"t":1})", std::nullopt},
        {R"({"t":"a","t":"b"})", std::nullopt},
        {R"({"t":null,"t":null})", std::nullopt},
        {R"({"x":1,"t":"a","x":2})", std::nullopt},
        {R"(["x",1,2,null,true])", std::nullopt},
        {R"("x")", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.json), c.read) << c.json;
    }
    Value any;
    // This slot takes a value of whatever kind, and hands a null on as a null value instead of
    // leaving the slot alone: the second read below replaces the array of the first.
    const std::array<TypedField, 1> any_field{{{"a", FieldSlot::any(any)}}};
    ASSERT_TRUE(read_fields(parsed_json(R"({"a":[1,2]})"), any_field));
    EXPECT_EQ(any.size(), 2u);
    ASSERT_TRUE(read_fields(parsed_json(R"({"a":null})"), any_field));
    EXPECT_TRUE(any.is_null());
}

TEST(JsonValueView, LenientLookupTakesTheLastRepeatAndTextIsCompact) {
    const Value object = parsed_json(R"( { "a" : 1, "b" : [1, 2.50, "x"], "a" : 2 } )");
    ASSERT_TRUE(object.find("a"));
    // The text has `a` twice, 1 and then 2; the lookup gives the later one and reports no error.
    EXPECT_EQ(object.find("a")->as_int64(), 2);
    EXPECT_FALSE(object.find("missing"));
    // Looking up a name in something that is not an object finds nothing and is not an error.
    EXPECT_FALSE(parsed_json("[1]").find("a"));
    // Counts the members as written, both `a` among them, although find reaches only the last.
    EXPECT_EQ(object.size(), 3u);
    EXPECT_EQ(object.find("b")->compact_text(), R"([1,2.5,"x"])");

    // Kept verbatim as text, the generic tree comes back as the library builds it: the repeated
    // key keeps its first place and its last value.
    const JsonValue kept = JsonValue::of(object);
    EXPECT_EQ(dump_compact(kept.get()), R"({"a":2,"b":[1,2.5,"x"]})");
    EXPECT_EQ(kept, JsonValue(nlohmann::ordered_json::parse(R"({"a":2,"b":[1,2.5,"x"]})")));
    EXPECT_EQ(JsonValue::of(parsed_json("null")), JsonValue());
}

TEST(JsonDocument, DocumentsAliveTogetherStayApart) {
    auto first = parse(R"({"k":"first"})");
    auto second = parse(R"({"k":"second"})");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->root().find("k")->as_string(), "first");
    EXPECT_EQ(second->root().find("k")->as_string(), "second");
    // Replaces the first document while the second is in use: the second must still read the same
    // below, which it would not if the two shared storage.
    first = parse(R"(["third"])");
    ASSERT_TRUE(first);
    EXPECT_EQ((*first->root().elements().begin()).as_string(), "third");
    EXPECT_EQ(second->root().find("k")->as_string(), "second");

    // A document of a megabyte (parsed by a parser of its own, freed right after) beside a small
    // one, read after its text is gone, and small documents parsed after it.
    std::string text = "[";
    // Each record takes 24 characters and its number: 960000 + 188890 characters for the 40000 of
    // them, just over the 1048576 of a megabyte.
    for (int n = 0; n < 40000; ++n) text += R"({"id":"record-number-)" + std::to_string(n) + "\"},";
    text += "{\"id\":\"last\"}]";
    // Keeps the test honest: with a smaller text, the parser for large documents would not be
    // used.
    ASSERT_GT(text.size(), std::size_t{1} << 20);
    auto large = parse(text);
    // Swapping with an empty string gives the memory back, where clear() could keep it. The
    // document is read only after this, so it must not depend on the caller's text.
    std::string().swap(text);
    ASSERT_TRUE(large);
    // Parsed between the large parse and the reading of its result, so storage reused for the
    // small document would show in the records.
    first = parse(R"({"k":"fourth"})");
    ASSERT_TRUE(first);
    EXPECT_EQ(large->root().size(), 40001u);
    std::size_t n = 0;
    for (const Value record : large->root().elements()) {
        const std::string expected =
            n < 40000 ? "record-number-" + std::to_string(n) : std::string("last");
        // Stops at the first wrong record instead of reporting up to 40001 of them.
        ASSERT_EQ(record.find("id")->as_string(), expected);
        ++n;
    }
    EXPECT_EQ(first->root().find("k")->as_string(), "fourth");
    EXPECT_EQ(second->root().find("k")->as_string(), "second");
}

TEST(DumpJson, KeepsOrderAndSurvivesInvalidUtf8) {
    // The library's own dump throws on a byte such as 0xff by default; here it must come out as
    // the replacement character U+FFFD, bytes EF BF BD. `z` stays before `a` because ordered_json
    // keeps the order of insertion.
    nlohmann::ordered_json value = {{"z", 1}, {"a", {1, 2}}, {"bad", std::string("x\xff")}};
    EXPECT_EQ(dump_compact(value), "{\"z\":1,\"a\":[1,2],\"bad\":\"x\xef\xbf\xbd\"}");
    // 100.0 keeps its ".0", so it is still a float when read back.
    EXPECT_EQ(dump_indented(nlohmann::ordered_json{{"k", 100.0}}), "{\n  \"k\": 100.0\n}");
}

}  // namespace
}  // namespace corvdesk::json
