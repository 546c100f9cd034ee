#include "core/diag/payload_preview.hpp"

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
