/*
 * Opens a JSON object, or where the layout permits an array, as a record of known keys, and turns
 * single values into typed results. Opening fills one shared set of slots, text order and presence
 * bits, whether members were matched by name or taken by position, so later reads need not know
 * which form arrived. The typed readers check a value's kind before extracting it. Failures travel
 * as text inside std::expected, and small helpers add the field, element or key where they
 * occurred.
 */
#include "core/json/json_record.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/util/number_text.hpp"

namespace corvdesk::json {

// --- records ----------------------------------------------------------------------------------

std::expected<Record, ReadError> Record::open(Value value, std::string_view name,
                                              std::span<const std::string_view> keys,
                                              Layout layout) {
    // One object returned on every path, so the record (over a kilobyte) is built in place.
    std::expected<Record, ReadError> result(std::in_place, Key());
    // This reference points into `result`; assigning an error there destroys the record, so each
    // failing branch returns at once without touching `record` again.
    Record& record = *result;
    record.name_ = name;
    // Keys beyond the limit are dropped here, and everything below, including the array length
    // check, works with the reduced count.
    const std::size_t count = std::min(keys.size(), kMaxRecordFields);
    record.count_ = count;
    for (std::size_t i = 0; i < count; ++i) record.keys_[i].key = keys[i];
    if (value.is_object()) {
        // The walk writes straight into the record's own arrays, leaving just the two counters to
        // copy back afterwards.
        MatchedMembers matched{.values = record.values_.data(), .order = record.order_.data()};
        if (const auto repeated = match_members(value, keys.first(count), matched)) {
            result =
                std::unexpected(fmt::format("duplicate field `{}` in struct {}", *repeated, name));
            return result;
        }
        record.given_ = matched.given;
        record.present_ = matched.present;
        return result;
    }
    if (value.is_array() && layout == Layout::ObjectOrArray) {
        // Positions stand in for names, so the length must match exactly; this also keeps `index`
        // below `count` in the loop.
        if (value.size() != count) {
            result = std::unexpected(
                fmt::format("invalid length {}, expected struct {} with {} elements", value.size(),
                            name, count));
            return result;
        }
        std::size_t index = 0;
        for (const Value element : value.elements()) {
            // Three elements give the order 0, 1, 2 and set bits 0 to 2, just as an object listing
            // its three keys in table order would.
            record.values_[index].value = element;
            record.order_[index] = static_cast<std::uint8_t>(index);
            record.present_ |= std::uint32_t{1} << index;
            ++index;
        }
        record.given_ = count;
        return result;
    }
    // Also reached by an array when the layout accepts objects alone.
    result = std::unexpected(invalid_type(value, fmt::format("struct {}", name)));
    return result;
}

// Appends the location to a finished message, as in "missing field `a` at field `b` of struct C".
ReadError Record::at_field(std::size_t index, std::string_view error) const {
    return fmt::format("{} at field `{}` of struct {}", error, keys_[index].key, name_);
}

ReadError missing_field(const Record& record, std::size_t index) {
    return fmt::format("missing field `{}`", record.key(index));
}

// --- typed values -----------------------------------------------------------------------------

ReadError invalid_type(Value found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found.describe(), expected);
}

ReadError list_element_error(std::size_t index, std::string_view error) {
    return fmt::format("element {}: {}", index, error);
}

ReadError map_member_error(std::string_view error, std::string_view name) {
    return fmt::format("{} for key `{}`", error, name);
}

ReadError repeated_map_key(std::string_view name) {
    return fmt::format("duplicate key `{}`", name);
}

namespace {

// Unsigned values lie above the signed 64-bit range, so they fit no target here and are refused
// before as_int64 could misread them. The rest are compared as 64-bit numbers before narrowing:
// 2147483648 fails for a 32-bit target instead of wrapping. Floats are a type error, not a range
// error.
template <class Int>
std::expected<Int, ReadError> read_integer(Value value, std::string_view expected) {
    if (value.kind() == Kind::Unsigned) {
        return std::unexpected(
            fmt::format("invalid value: integer `{}`, expected {}", value.as_uint64(), expected));
    }
    if (value.kind() != Kind::Integer) return std::unexpected(invalid_type(value, expected));
    const std::int64_t number = value.as_int64();
    if (number < std::numeric_limits<Int>::min() || number > std::numeric_limits<Int>::max()) {
        return std::unexpected(
            fmt::format("invalid value: integer `{}`, expected {}", number, expected));
    }
    return static_cast<Int>(number);
}

}  // namespace

std::expected<std::string, ReadError> read_text(Value value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    // Copied out of the view, so the result may outlive the document.
    return std::string(value.as_string());
}

std::expected<bool, ReadError> read_bool(Value value) {
    if (!value.is_bool()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.as_bool();
}

std::expected<double, ReadError> read_f64(Value value) {
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
    return value.as_double();
}

std::expected<std::int64_t, ReadError> read_i64(Value value) {
    return read_integer<std::int64_t>(value, "i64");
}

std::expected<std::int32_t, ReadError> read_i32(Value value) {
    return read_integer<std::int32_t>(value, "i32");
}

// An empty optional is a success meaning "no number", given for null and NaN; an error is kept for
// values that are neither numbers nor numeric text.
std::expected<std::optional<double>, ReadError> read_lenient_f64(Value value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_number()) {
        const double number = value.as_double();
        if (std::isnan(number)) return std::nullopt;
        return number;
    }
    if (!value.is_string())
        return std::unexpected(invalid_type(value, "a number or a numeric string"));
    const std::string_view text = value.as_string();
    if (text == "NaN" || text == "nan") return std::nullopt;
    const std::optional<double> number = parse_float(text);
    // The error describes the original string value, so the offending text shows up in the
    // message.
    if (!number) return std::unexpected(invalid_type(value, "a number or a numeric string"));
    // Catches a NaN that parse_float itself may produce from a spelling not matched above.
    if (std::isnan(*number)) return std::nullopt;
    return *number;
}

}  // namespace corvdesk::json
