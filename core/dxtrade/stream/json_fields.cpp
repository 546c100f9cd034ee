/*
 * Reads JSON values into typed fields and reports a mismatch as an error text instead of throwing.
 * A record is first opened into a list of value pointers matching its key list, then the typed
 * readers convert single values, naming the key in their errors. The pointers and key views refer
 * to the caller's data, so the JSON value and the key texts must outlive the opened record.
 */
#include "core/dxtrade/stream/json_fields.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/util/json_parse.hpp"

namespace corvdesk::dxtrade::wire {

namespace {

ReadError type_error(const Json& value, std::string_view expected, std::string_view key) {
    return fmt::format("invalid type: {}, expected {} at `{}`", describe_json_value(value),
                       expected, key);
}

}  // namespace

std::expected<Fields, ReadError> Fields::open(const Json& value, std::string_view record,
                                              std::initializer_list<std::string_view> keys) {
    Fields fields;
    fields.keys_.assign(keys.begin(), keys.end());
    if (value.is_object()) {
        // Checked before the lookup, because a find by key returns one match and would hide the
        // second.
        if (auto repeated = repeated_key(value)) {
            return std::unexpected(fmt::format("duplicate field `{}`", *repeated));
        }
        for (std::string_view key : keys) {
            // An absent key still takes a slot, as nullptr, so that value and key indexes stay
            // aligned. Keys outside the list are ignored.
            const auto found = value.find(std::string(key));
            fields.values_.push_back(found == value.end() ? nullptr : &*found);
        }
        return fields;
    }
    if (value.is_array()) {
        // In array form the position stands for the key, so a short array cannot be matched up. No
        // slot is nullptr here: a gap can only be sent as an explicit null.
        if (value.size() != keys.size()) {
            return std::unexpected(
                fmt::format("invalid length {}, expected struct {} with {} elements", value.size(),
                            record, keys.size()));
        }
        for (const auto& element : value) fields.values_.push_back(&element);
        return fields;
    }
    return std::unexpected(
        fmt::format("invalid type: {}, expected struct {}", describe_json_value(value), record));
}

std::expected<std::string, ReadError> as_text(const Json& value, std::string_view key) {
    if (!value.is_string()) return std::unexpected(type_error(value, "a string", key));
    return value.get<std::string>();
}

std::expected<bool, ReadError> as_bool(const Json& value, std::string_view key) {
    if (!value.is_boolean()) return std::unexpected(type_error(value, "a boolean", key));
    return value.get<bool>();
}

std::expected<double, ReadError> as_float(const Json& value, std::string_view key) {
    if (!value.is_number()) return std::unexpected(type_error(value, "f64", key));
    return value.get<double>();
}

std::expected<std::int64_t, ReadError> as_int64(const Json& value, std::string_view key) {
    // Tested first because is_number_integer is also true for unsigned values. 9223372036854775807
    // passes, while 9223372036854775808 is refused instead of turning negative in the cast.
    if (value.is_number_unsigned()) {
        const auto unsigned_value = value.get<std::uint64_t>();
        if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(type_error(value, "i64", key));
        }
        return static_cast<std::int64_t>(unsigned_value);
    }
    // A number written with a fraction, such as 5.0, is a float and is refused.
    if (!value.is_number_integer()) return std::unexpected(type_error(value, "i64", key));
    return value.get<std::int64_t>();
}

std::expected<std::optional<double>, ReadError> as_lenient_float(const Json& value,
                                                                 std::string_view key) {
    if (value.is_null()) return std::nullopt;
    if (value.is_number()) {
        const double number = value.get<double>();
        if (std::isnan(number)) return std::nullopt;
        return number;
    }
    if (!value.is_string()) {
        return std::unexpected(type_error(value, "a number or a numeric string", key));
    }
    const auto& text = value.get_ref<const std::string&>();
    if (text == "NaN" || text == "nan") return std::nullopt;
    // from_chars takes no leading plus sign; a decimal text may carry one.
    std::string_view digits = text;
    // "+1.5" is read as 1.5, but "+-1.5" keeps its plus so that from_chars refuses it instead of
    // reading -1.5.
    if (digits.starts_with('+') && !digits.starts_with("+-")) digits.remove_prefix(1);
    double number = 0.0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole text must be used up: "12abc" stops after 12 and fails, as does a number out of
    // range for a double.
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) {
        return std::unexpected(type_error(value, "a number or a numeric string", key));
    }
    // from_chars accepts further spellings such as "NAN", which also count as empty.
    if (std::isnan(number)) return std::nullopt;
    return number;
}

}  // namespace corvdesk::dxtrade::wire
