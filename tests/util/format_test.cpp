/*
 * Checks the text helpers for numbers, debug forms, UTF-8 and upper case, largely through tables
 * of inputs and expected texts. Non-ASCII test data is spelled as escaped bytes, so it does not
 * depend on the encoding of the source. A literal is split after an escape such as \x9f when an
 * "e" follows, because the compiler would otherwise read the letter as one more hex digit.
 */
#include "core/util/format.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace corvdesk {
namespace {

struct FloatCase {
    double value;
    std::string text;
};

TEST(PlainFloat, ShortestDigitsWithoutExponent) {
    // 5e-324 is the smallest positive double. Written out, its single digit stands in the 324th
    // decimal place, after 323 zeros.
    const FloatCase cases[] = {
        {1.0, "1"},
        {0.010, "0.01"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {123.456, "123.456"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {0.0, "0"},
        {100.0, "100"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        const std::string text = plain_float(c.value);
        EXPECT_EQ(text, c.text);
        // The shortest text still has to read back as the very same double. NaN could not pass
        // this, as it is unequal even to itself.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
        }
    }
}

TEST(Fixed, RoundsTheExactBinaryValueWithTiesToEven) {
    // 0.125, 2.5 and 3.5 are exact in binary and so true ties, which go to the even digit: 0.12, 2
    // and 4. 2.675 is stored slightly below its decimal value, so it is no tie and gives 2.67.
    // -0.001 rounds to zero but keeps its sign.
    const struct {
        double value;
        int decimals;
        std::string text;
    } cases[] = {
        {0.125, 2, "0.12"}, {2.675, 2, "2.67"},   {2.5, 0, "2"},
        {3.5, 0, "4"},      {-0.001, 2, "-0.00"}, {1e21, 2, "1000000000000000000000.00"},
        {7.0, 3, "7.000"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixed(c.value, c.decimals), c.text);
}

TEST(DebugForm, QuotesTextsAndWrapsOptionals) {
    EXPECT_EQ(debug_value("plain"), "\"plain\"");
    EXPECT_EQ(debug_value(std::string("a\"b\\c\nd\x01")), R"("a\"b\\c\nd\u{1}")");
    EXPECT_EQ(debug_value(std::optional<std::string>()), "None");
    EXPECT_EQ(debug_value(std::optional<std::string>("A1")), "Some(\"A1\")");
    // A double inside an optional loses its ".0", as it does in plain_float.
    EXPECT_EQ(debug_value(std::optional<double>(1.0)), "Some(1)");
    EXPECT_EQ(debug_value(std::optional<std::int64_t>(-7)), "Some(-7)");
    EXPECT_EQ(debug_value(true), "true");
    EXPECT_EQ(debug_value(std::vector<std::string>{"x", "y"}), "[\"x\", \"y\"]");
    const std::optional<std::map<std::string, std::string>> fields =
        std::map<std::string, std::string>{{"borrow", "ETB"}};
    EXPECT_EQ(debug_value(fields), "Some({\"borrow\": \"ETB\"})");
}

TEST(Utf8, StrictValidity) {
    // The long rows place the fault or the character around multiples of 32. After 31 letters the
    // euro sign takes offsets 31 to 33; after 30, the byte missing from it would be at offset 32;
    // after 95, the cut lead byte is the last byte at offset 95; after 96, the stray byte is at
    // offset 96.
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"stra\xc3\x9f"
         "e \xe2\x82\xac \xf0\x9f\x98\x80",
         true},
        {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
        {"\xc0\xaf", false},          // overlong '/'
        {"\xe0\x80\xaf", false},      // overlong, three bytes
        {"\xed\xa0\x80", false},      // surrogate U+D800
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xc3", false},              // cut short
        {"\x80", false},              // stray continuation
        {"\xff", false},
        // Long ASCII runs are passed over in blocks: faults inside, across and after them.
        {std::string(70, 'a') + "\xe2\x82\xac" + std::string(45, 'b'), true},
        {std::string(31, 'a') + "\xe2\x82\xac" + std::string(64, 'b'), true},
        {std::string(64, 'a') + "\xff" + std::string(64, 'b'), false},
        {std::string(30, 'a') + "\xe2\x82" + std::string(64, 'b'), false},
        {std::string(95, 'a') + "\xc3", false},
        {std::string(96, 'a') + "\x80", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, CutsOnlyAtCharacterBoundaries) {
    const std::string text = "a\xc3\xa9\xe2\x82\xac";  // a é €: bytes 1 + 2 + 3
    // The limit counts bytes and is rounded down to a boundary. é takes offsets 1 and 2 and €
    // offsets 3 to 5, so a limit of 2 falls inside é and leaves 1 byte, and a limit of 5 falls
    // inside € and leaves 3.
    EXPECT_EQ(cut_at_char_boundary(text, 0), "");
    EXPECT_EQ(cut_at_char_boundary(text, 2), "a");
    EXPECT_EQ(cut_at_char_boundary(text, 3), "a\xc3\xa9");
    EXPECT_EQ(cut_at_char_boundary(text, 5), "a\xc3\xa9");
    EXPECT_EQ(cut_at_char_boundary(text, 6), text);
    // This one counts characters: two of them are 3 bytes here, and asking for more than there are
    // gives the whole text.
    EXPECT_EQ(first_chars(text, 2), "a\xc3\xa9");
    EXPECT_EQ(first_chars(text, 10), text);
    EXPECT_EQ(first_chars(text, 0), "");
}

TEST(UpperCase, FullUnicodeMapping) {
    // The result can differ in length from the input, so it cannot be written over it byte for
    // byte: the ligature shrinks from 3 bytes to 2, while ŉ grows from 2 to 3. The final sigma ς
    // has the same capital as the ordinary σ.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"aapl", "AAPL"},
        {"stra\xc3\x9f"
         "e",
         "STRASSE"},                                 // ß -> SS
        {"\xef\xac\x81", "FI"},                      // ﬁ ligature
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"},  // été
        {"\xc4\x81\xc5\xbe", "\xc4\x80\xc5\xbd"},    // ā ž (Latin Extended-A)
        {"\xce\xb1\xcf\x82", "\xce\x91\xce\xa3"},    // ας -> ΑΣ
        {"\xd0\xb6\xd1\x91", "\xd0\x96\xd0\x81"},    // жё
        {"\xc5\x89", "\xca\xbcN"},                   // ŉ -> ʼN
        {"BRK.b 1/2", "BRK.B 1/2"},
        {"bad\xff"
         "x",
         "BAD\xff"
         "X"},  // malformed bytes kept
    };
    for (const auto& c : cases) EXPECT_EQ(to_upper_unicode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace corvdesk
