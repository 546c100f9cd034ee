// Number and text forms shared by every report and trace line.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvdesk {

// Shortest text that reads back as the same double, never in exponent form, and without a
// fraction when whole: 1.0 -> "1", 0.010 -> "0.01", 1e21 -> "1000000000000000000000".
std::string plain_float(double value);

// Fixed-point with exactly `decimals` digits, rounded from the exact binary value with ties to
// even (what printf does): fixed(2.675, 2) -> "2.67".
std::string fixed(double value, int decimals);

// A wait as a message names it: whole seconds as "30s", anything else in milliseconds, "700ms";
// `gap` goes between the number and the unit ("30 s").
std::string wait_text(std::chrono::milliseconds wait, std::string_view gap = "");

// The debug form used by diagnostic lines: texts quoted and escaped, None / Some(...).
std::string debug_text(std::string_view text);
std::string debug_value(std::string_view text);
std::string debug_value(double value);
std::string debug_value(std::int64_t value);
std::string debug_value(std::int32_t value);
std::string debug_value(bool value);
// Without these, a literal or a std::string would pick the bool overload or none.
inline std::string debug_value(const char* text) {
    return debug_text(text);
}
inline std::string debug_value(const std::string& text) {
    return debug_text(text);
}

// Declared before any is defined, so that nested containers find one another.
template <class T>
std::string debug_value(const std::optional<T>& value);
template <class T, class A>
std::string debug_value(const std::vector<T, A>& values);
template <class K, class V, class C, class A>
std::string debug_value(const std::map<K, V, C, A>& values);

template <class T>
std::string debug_value(const std::optional<T>& value) {
    if (!value) return "None";
    return "Some(" + debug_value(*value) + ")";
}

template <class T, class A>
std::string debug_value(const std::vector<T, A>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += debug_value(values[i]);
    }
    return out + "]";
}

// "{key: value, ...}" of any range of pairs, as a map prints.
template <class Pairs>
std::string debug_entries(const Pairs& entries) {
    std::string out = "{";
    bool first = true;
    for (const auto& [k, v] : entries) {
        if (!first) out += ", ";
        first = false;
        out += debug_value(k) + ": " + debug_value(v);
    }
    return out + "}";
}

template <class K, class V, class C, class A>
std::string debug_value(const std::map<K, V, C, A>& values) {
    return debug_entries(values);
}

// The first `max_chars` characters (code points) of a UTF-8 text; for "{:.500}" patterns.
std::string first_chars(std::string_view text, std::size_t max_chars);

// The longest prefix of `text` of at most `max_bytes` bytes that ends on a character boundary.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);

bool is_valid_utf8(std::string_view bytes);
// Bytes of the well-formed UTF-8 character starting at `at` (1 for ASCII), 0 when malformed.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// Upper case with full Unicode case mapping ("straße" -> "STRASSE").
std::string to_upper_unicode(std::string_view text);

}  // namespace corvdesk
