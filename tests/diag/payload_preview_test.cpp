#include "core/diag/payload_preview.hpp"

#include <string>

#include <gtest/gtest.h>

namespace corvdesk {
namespace {

TEST(PayloadPreview, TextUpToTheLimitIsWhole) {
    const std::string text(kPreviewLimit, 'a');
    EXPECT_EQ(payload_preview(text), "text=" + text);
    EXPECT_EQ(payload_preview("a\r\nb"), "text=a\\r\\nb");
    EXPECT_EQ(payload_preview(""), "text=");
}

TEST(PayloadPreview, EscapingCanPushTextOverTheLimit) {
    const std::string text = std::string(kPreviewLimit - 1, 'a') + "\n";
    EXPECT_EQ(payload_preview(text),
              "text(truncated 16384/16385)=" + std::string(kPreviewLimit - 1, 'a') + "\\");
}

TEST(PayloadPreview, CutMovesBackToACharacterBoundary) {
    // The three-byte euro sign straddles the limit.
    const std::string text = std::string(kPreviewLimit - 1, 'a') + "\xe2\x82\xac" + "tail";
    const std::string preview = payload_preview(text);
    const std::string prefix = "text(truncated 16384/16390)=";
    ASSERT_EQ(preview.substr(0, prefix.size()), prefix);
    EXPECT_EQ(preview.size() - prefix.size(), kPreviewLimit - 1);
    EXPECT_EQ(preview.back(), 'a');
}

// What a preview is by definition: the whole text escaped, then cut to the limit.
std::string escaped_whole_then_cut(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else {
            escaped += c;
        }
    }
    if (escaped.size() <= kPreviewLimit) return "text=" + escaped;
    std::size_t end = kPreviewLimit;
    while (end > 0 && (static_cast<unsigned char>(escaped[end]) & 0xC0) == 0x80) --end;
    return "text(truncated 16384/" + std::to_string(escaped.size()) + ")=" + escaped.substr(0, end);
}

TEST(PayloadPreview, LargeTextIsTheWholeEscapedTextCut) {
    const std::string euro = "\xe2\x82\xac";
    std::string lines;  // line breaks before and far past the limit
    while (lines.size() < 3 * kPreviewLimit)
        lines += "{\"id\":\"o-1\",\"note\":\"caf\xc3\xa9\"}\r\n";
    const std::string cases[] = {
        lines,
        std::string(kPreviewLimit - 2, 'a') + "\n\r" + lines,  // escapes straddle the limit
        std::string(kPreviewLimit - 3, 'a') + "\n" + euro + lines,
        std::string(kPreviewLimit - 1, 'a') + "\r\n",
        std::string(kPreviewLimit - 6, 'a') + "\n\n\n",  // escaped exactly at the limit
        std::string(kPreviewLimit - 5, 'a') + "\n\n\n",  // one byte past it
        std::string(4'000'000, '\n'),
    };
    for (const auto& text : cases) {
        EXPECT_EQ(payload_preview(text), escaped_whole_then_cut(text)) << text.size();
    }
    // Bytes that are not UTF-8 far past the limit still make the whole frame binary.
    EXPECT_TRUE(payload_preview(lines + "\xff").starts_with("hex(truncated 16384/"));
}

TEST(QuotedBody, CutsAfterTheLimitWithTheFullLengthAndEscapes) {
    EXPECT_EQ(quoted_body(std::string(kQuotedBodyLimit, 'b')), std::string(kQuotedBodyLimit, 'b'));
    EXPECT_EQ(quoted_body(std::string(9'000'000, 'b')),
              std::string(kQuotedBodyLimit, 'b') + "... (9000000 bytes in all)");
    // The cut never splits a character.
    const std::string euro_at_limit = std::string(kQuotedBodyLimit - 1, 'b') + "\xe2\x82\xac";
    EXPECT_EQ(quoted_body(euro_at_limit),
              std::string(kQuotedBodyLimit - 1, 'b') + "... (4098 bytes in all)");
    // Quoted inside a one-line message, its line breaks and escapes become visible.
    EXPECT_EQ(quoted_body("<h1>\x1b[2JDown</h1>\r\n<p>later</p>"),
              "<h1>\\x1b[2JDown</h1>\\r\\n<p>later</p>");
}

TEST(PayloadPreview, BinaryIsHexCappedAtTheLimit) {
    EXPECT_EQ(payload_preview(std::string("\x00\xff\x10", 3)), "hex=00ff10");
    std::string binary(20000, '\x01');
    binary[0] = '\xff';
    const std::string preview = payload_preview(binary);
    const std::string prefix = "hex(truncated 16384/20000)=";
    ASSERT_EQ(preview.substr(0, prefix.size()), prefix);
    EXPECT_EQ(preview.size() - prefix.size(), 32768u);
    EXPECT_EQ(preview.substr(prefix.size(), 6), "ff0101");
}

}  // namespace
}  // namespace corvdesk
