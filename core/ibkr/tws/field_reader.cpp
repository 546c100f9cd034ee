/*
 * Turns the fields of one message into typed values. raw() is the one place that cuts a field off
 * rest_ and advances fields_read_; the typed reads call it, directly or through int64(), and parse
 * what it returned. They share error_: fail() fills it once, and from then on raw() hands out
 * empty views, so the typed reads fall back to 0 or no value. An empty field is also valid input,
 * so a caller has to ask ok() to tell the two apart.
 */
#include "core/ibkr/tws/field_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/util/format.hpp"

namespace corvdesk::ibkr::tws {

namespace {

// Quotes a field for an error text: at most 40 bytes of it, with control bytes turned into '?' so
// that they cannot break up the message.
std::string shown(std::string_view field) {
    constexpr std::size_t kShownMax = 40;
    std::string out = "'";
    for (char c : field.substr(0, kShownMax)) {
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7F) ? '?' : c;
    }
    if (field.size() > kShownMax) out += "...";
    return out + "'";
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a complete "\uXXXX" at the start of `text`, or -1.
long escape_at(std::string_view text) {
    if (text.size() < 6 || text[0] != '\\' || text[1] != 'u') return -1;
    long unit = 0;
    for (std::size_t i = 2; i < 6; ++i) {
        const int v = hex_value(text[i]);
        if (v < 0) return -1;
        unit = unit * 16 + v;
    }
    return unit;
}

// The whole field as a number (locale-independent, exponents accepted for doubles).
template <class T>
bool parse_whole(std::string_view field, T& value) {
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // from_chars stops at the first character it cannot use, so "12abc" yields 12 without an
    // error; only the check of `end` refuses it.
    return ec == std::errc{} && end == field.data() + field.size();
}

}  // namespace

void FieldReader::fail(std::string why) {
    if (error_.empty()) error_ = "field " + std::to_string(fields_read_) + ": " + std::move(why);
}

std::string_view FieldReader::raw() {
    // Counted before any check, so that an error names the field being read, even a missing one.
    ++fields_read_;
    if (!ok()) return {};
    if (rest_.empty()) {
        fail("missing; the message is cut short");
        return {};
    }
    const void* nul = std::memchr(rest_.data(), '\0', rest_.size());
    if (nul == nullptr) {
        fail("not terminated; the message is cut short");
        rest_ = {};
        return {};
    }
    const auto length = static_cast<std::size_t>(static_cast<const char*>(nul) - rest_.data());
    const std::string_view field = rest_.substr(0, length);
    // Steps over the NUL as well: with "AB\0C\0" left, length is 2 and "C\0" remains.
    rest_.remove_prefix(length + 1);
    return field;
}

std::string FieldReader::unescaped_text() {
    return decode_unicode_escapes(raw());
}

void FieldReader::skip(std::size_t count) {
    for (std::size_t i = 0; i < count && ok(); ++i) raw();
}

std::int64_t FieldReader::int64() {
    const std::string_view field = raw();
    std::int64_t value = 0;
    if (!field.empty() && !parse_whole(field, value)) fail(shown(field) + " is not an integer");
    // `value` may hold the 12 of a refused "12abc", so it counts only while ok().
    return ok() ? value : 0;
}

std::int32_t FieldReader::int32() {
    // Going through 64 bits lets 3000000000 parse and be reported as out of range. After a fault
    // int64() gives 0, which passes the test.
    const std::int64_t value = int64();
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        fail(std::to_string(value) + " is out of range");
        return 0;
    }
    return static_cast<std::int32_t>(value);
}

double FieldReader::number() {
    const std::string_view field = raw();
    double value = 0.0;
    if (!field.empty() && !parse_whole(field, value)) fail(shown(field) + " is not a number");
    return ok() ? value : 0.0;
}

std::optional<std::int64_t> FieldReader::optional_int() {
    const std::string_view field = raw();
    std::int64_t value = 0;
    if (field.empty() || !ok()) return std::nullopt;
    if (!parse_whole(field, value)) {
        fail(shown(field) + " is not an integer");
        return std::nullopt;
    }
    if (value == kUnsetInteger) return std::nullopt;
    return value;
}

std::optional<double> FieldReader::optional_number() {
    const std::string_view field = raw();
    double value = 0.0;
    if (field.empty() || !ok()) return std::nullopt;
    if (!parse_whole(field, value)) {
        fail(shown(field) + " is not a number");
        return std::nullopt;
    }
    if (value == kUnsetDouble || !std::isfinite(value)) return std::nullopt;  // "inf", "nan"
    return value;
}

std::size_t FieldReader::count(std::size_t fields_each) {
    // Dividing the remaining size avoids a product that could overflow: with 20 bytes left and 6
    // fields each the limit is 20 / 6 = 3, so a count of 4 is refused.
    const std::int64_t n = int64();
    if (!ok()) return 0;
    // Every field takes at least its NUL byte.
    if (n < 0 || (fields_each > 0 && static_cast<std::uint64_t>(n) > rest_.size() / fields_each)) {
        fail("count " + std::to_string(n) + " does not fit the rest of the message");
        return 0;
    }
    return static_cast<std::size_t>(n);
}

std::string decode_unicode_escapes(std::string_view text) {
    if (text.find("\\u") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const long unit = escape_at(text.substr(i));
        if (unit < 0) {
            out += text[i++];
            continue;
        }
        i += 6;
        char32_t cp = static_cast<char32_t>(unit);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = escape_at(text.substr(i));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries 10 bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                     (static_cast<char32_t>(low) - 0xDC00);
                i += 6;
            } else {
                // Only the first escape was consumed, so one that follows is decoded by itself in
                // the next round.
                cp = 0xFFFD;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            cp = 0xFFFD;
        }
        append_utf8(out, cp);
    }
    return out;
}

}  // namespace corvdesk::ibkr::tws
