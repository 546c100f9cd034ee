// Reads the NUL-terminated text fields of one frame payload, left to right, over string_views.
// The first fault (a missing field, a number that does not parse) is kept and every later read
// returns a neutral value, so a decoder reads straight through and checks ok() once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvdesk::ibkr::tws {

// "No value" sentinels the server writes for unset doubles and integers.
inline constexpr double kUnsetDouble = 1.7976931348623157e308;
inline constexpr std::int64_t kUnsetInteger = 2147483647;

class FieldReader {
  public:
    explicit FieldReader(std::string_view payload) : rest_(payload) {}

    // The next field as it stands; empty once the fields ran out (and ok() turns false).
    std::string_view raw();
    std::string text() { return std::string(raw()); }
    // A text that may carry \uXXXX escapes (error texts, long names), decoded.
    std::string unescaped_text();
    void skip(std::size_t count);

    // Empty reads as 0 / false; anything else that is not a number is a fault.
    std::int64_t int64();
    std::int32_t int32();
    double number();
    double decimal() { return number(); }  // quantities are decimals written as text
    bool boolean() { return int64() != 0; }
    // Empty and the sentinels read as no value.
    std::optional<std::int64_t> optional_int();
    std::optional<double> optional_number();

    // A count that is followed by at least `fields_each` fields per item: refused when the rest
    // of the payload cannot hold that many, so a hostile count cannot drive a long loop.
    std::size_t count(std::size_t fields_each);

    bool at_end() const { return rest_.empty(); }
    bool ok() const { return error_.empty(); }
    // "field 7: ..." for the first fault.
    const std::string& error() const { return error_; }
    // 1-based number of the last field read (the message id is field 1).
    std::size_t field_number() const { return fields_read_; }

    void fail(std::string why);

  private:
    std::string_view rest_;
    std::size_t fields_read_ = 0;
    std::string error_;
};

// Replaces \uXXXX escapes (with surrogate pairs) by UTF-8; anything that is not a complete
// escape stays as it is, and a lone surrogate becomes U+FFFD.
std::string decode_unicode_escapes(std::string_view text);

}  // namespace corvdesk::ibkr::tws
