#include "core/diag/payload_preview.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/diag/terminal_text.hpp"
#include "core/util/format.hpp"

namespace corvdesk {

namespace {

// Appends the escaped form of `bytes` to `out` until `out` holds at least `stop` bytes.
void append_escaped(std::string& out, std::string_view bytes, std::size_t stop) {
    for (char c : bytes) {
        if (out.size() >= stop) return;
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
}

}  // namespace

std::string payload_preview(std::string_view bytes) {
    if (is_valid_utf8(bytes)) {
        // The line shows at most kPreviewLimit escaped bytes, so only that much is built; the
        // escaped length of the rest is counted (each line break grows by one byte).
        const auto breaks = static_cast<std::size_t>(
            std::ranges::count_if(bytes, [](char c) { return c == '\n' || c == '\r'; }));
        const std::size_t escaped_size = bytes.size() + breaks;
        std::string escaped;
        if (escaped_size <= kPreviewLimit) {
            escaped.reserve(escaped_size);
            append_escaped(escaped, bytes, escaped_size);
            return "text=" + escaped;
        }
        // One byte past the limit: the cut looks at it to find a character boundary.
        escaped.reserve(kPreviewLimit + 2);
        append_escaped(escaped, bytes, kPreviewLimit + 1);
        return fmt::format("text(truncated {}/{})={}", kPreviewLimit, escaped_size,
                           cut_at_char_boundary(escaped, kPreviewLimit));
    }
    static constexpr char kHex[] = "0123456789abcdef";
    const std::size_t shown = std::min(bytes.size(), kPreviewLimit);
    std::string hex;
    hex.reserve(shown * 2);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        hex += kHex[b >> 4];
        hex += kHex[b & 0xf];
    }
    if (bytes.size() <= kPreviewLimit) return "hex=" + hex;
    return fmt::format("hex(truncated {}/{})={}", kPreviewLimit, bytes.size(), hex);
}

std::string cut_with_length_note(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    return fmt::format("{}... ({} bytes in all)", cut_at_char_boundary(text, limit), text.size());
}

std::string quoted_body(std::string_view body, std::size_t limit) {
    return escape_control_chars(cut_with_length_note(body, limit));
}

}  // namespace corvdesk
