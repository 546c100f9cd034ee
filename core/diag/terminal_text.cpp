#include "core/diag/terminal_text.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "core/util/format.hpp"

namespace corvdesk {
namespace {

// The code point of the valid three-byte UTF-8 sequence at `at`.
char32_t three_byte_code_point(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<char32_t>(text[at + k]) & 0xffu; };
    return (byte(0) & 0x0fu) << 12 | (byte(1) & 0x3fu) << 6 | (byte(2) & 0x3fu);
}

// The format characters that reorder or hide text, so that a symbol can display as another.
bool is_bidi_or_zero_width(char32_t code) {
    return (code >= 0x200b && code <= 0x200f) || (code >= 0x202a && code <= 0x202e) ||
           (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

std::string escape_control_chars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8_sequence_length(text, i);
        if (c < 0x80) {
            if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c == 0x7f) {
                out += "\\u007f";
            } else if (c < 0x20 && c != '\t') {
                out += fmt::format("\\x{:02x}", c);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        if (length == 0) {
            out += fmt::format("\\x{:02x}", c);
            ++i;
        } else if (length == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
            // U+0080 to U+009F: the C1 controls, which some terminals obey like ESC sequences.
            out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else if (length == 3 && is_bidi_or_zero_width(three_byte_code_point(text, i))) {
            out += fmt::format("\\u{:04x}",
                               static_cast<std::uint32_t>(three_byte_code_point(text, i)));
            i += 3;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace corvdesk
