#include "core/diag/payload_preview.hpp"

#include <fmt/format.h>

#include "core/diag/terminal_text.hpp"
#include "core/util/format.hpp"

namespace corvdesk {

std::string payload_preview(std::string_view bytes) {
    if (is_valid_utf8(bytes)) {
        std::string escaped;
        escaped.reserve(bytes.size());
        for (char c : bytes) {
            if (c == '\n') {
                escaped += "\\n";
            } else if (c == '\r') {
                escaped += "\\r";
            } else {
                escaped += c;
            }
        }
        if (escaped.size() <= kPreviewLimit) return "text=" + escaped;
        return fmt::format("text(truncated {}/{})={}", kPreviewLimit, escaped.size(),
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
