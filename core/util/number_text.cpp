/*
 * Reads whole texts as numbers with from_chars, after without_plus has dealt with the plus sign
 * that from_chars does not take.
 */
#include "core/util/number_text.hpp"

#include <charconv>
#include <system_error>

namespace corvdesk {
namespace {

// from_chars takes a minus sign but no plus sign; a second sign is never accepted.
std::string_view without_plus(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // Without this, "+-1" would lose its plus and be read as -1. The empty view returned makes
        // the callers fail.
        if (text.starts_with('-') || text.starts_with('+')) return {};
    }
    return text;
}

template <class T>
std::optional<T> parse_whole(std::string_view text) {
    text = without_plus(text);
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    // An unread rest, as in "12a", leaves stop before end, and a value outside T, such as
    // "2147483648" for int32, sets the error. Both give none.
    if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::int64_t> parse_int64(std::string_view text) {
    return parse_whole<std::int64_t>(text);
}

std::optional<std::int32_t> parse_int32(std::string_view text) {
    return parse_whole<std::int32_t>(text);
}

std::optional<double> parse_float(std::string_view text) {
    text = without_plus(text);
    double value = 0.0;
    const char* end = text.data() + text.size();
    // With no format named, both fixed and exponent forms are read, and so are "inf" and "nan".
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

}  // namespace corvdesk
