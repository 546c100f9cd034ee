/*
 * Scans JSON text byte by byte without parsing it, to check how deep it nests and to turn integers
 * too large for 64 bits into floats. Both scans pass characters through a tracker of string
 * literals, so brackets and digits inside strings do not count. Neither scan checks that the text
 * is valid JSON.
 */
#include "core/json/json_text_scan.hpp"

namespace corvdesk::json {

namespace {

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Whether an integer token's digits exceed what 64 bits hold (for its sign).
bool beyond_64_bits(std::string_view token) {
    const bool negative = token.starts_with('-');
    const std::string_view digits = negative ? token.substr(1) : token;
    const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
    // JSON integers have no leading zeros, so a longer one is larger and equal lengths compare
    // digit by digit: 18446744073709551616 is beyond, -9223372036854775808 is not.
    if (digits.size() != limit.size()) return digits.size() > limit.size();
    return digits > limit;
}

// Follows string literals through the text one character at a time.
class StringTracker {
  public:
    // True when `c` belongs to a string literal (its quotes included).
    bool inside(char c) {
        if (in_string_) {
            // The character after a backslash cannot end the string, so an escaped quote stays
            // inside and the second backslash of a pair escapes nothing.
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (c == '"') {
                in_string_ = false;
            }
            return true;
        }
        in_string_ = c == '"';
        return in_string_;
    }

  private:
    bool in_string_ = false;
    bool escaped_ = false;
};

}  // namespace

bool nesting_within(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    StringTracker strings;
    for (char c : text) {
        if (strings.inside(c)) continue;
        if (c == '[' || c == '{') {
            if (++depth > max_depth) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Not done at depth 0: a stray closing bracket would wrap the unsigned count.
            --depth;
        }
    }
    return true;
}

std::optional<std::string> with_big_integers_as_floats(std::string_view text) {
    std::string out;
    bool changed = false;
    StringTracker strings;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (strings.inside(c) || (c != '-' && !(c >= '0' && c <= '9'))) {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_number_char(text[end])) ++end;
        const std::string_view token = text.substr(i, end - i);
        out.append(token);
        // A dot or exponent already makes the token a float; otherwise 18446744073709551616
        // becomes 18446744073709551616.0.
        if (token.find_first_of(".eE") == std::string_view::npos && beyond_64_bits(token)) {
            out.append(".0");
            changed = true;
        }
        i = end;
    }
    if (!changed) return std::nullopt;
    return out;
}

}  // namespace corvdesk::json
