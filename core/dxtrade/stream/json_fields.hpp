// Small strict readers for the stream's wire records: a record given as an object (by key) or
// as an array of its fields in order, typed values, and the three absence rules.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/json_parse.hpp"

namespace corvdesk::dxtrade::wire {

using Json = nlohmann::ordered_json;
using ReadError = std::string;
using Status = std::expected<void, ReadError>;

// The fields of one record, looked up by position in its key list.
class Fields {
  public:
    // Fails for a non-object non-array, an object with a repeated key, or an array whose
    // length differs from the number of keys.
    static std::expected<Fields, ReadError> open(const Json& value, std::string_view record,
                                                 std::initializer_list<std::string_view> keys);

    // The value of field `index`; nullptr when absent.
    const Json* at(std::size_t index) const { return values_[index]; }
    std::string_view key(std::size_t index) const { return keys_[index]; }

  private:
    std::vector<std::string_view> keys_;
    std::vector<const Json*> values_;
};

// Typed values. Each fails with a message naming `key` when the JSON type is wrong.
std::expected<std::string, ReadError> as_text(const Json& value, std::string_view key);
std::expected<bool, ReadError> as_bool(const Json& value, std::string_view key);
std::expected<double, ReadError> as_float(const Json& value, std::string_view key);
std::expected<std::int64_t, ReadError> as_int64(const Json& value, std::string_view key);
// A number (NaN empty), or a string: "NaN"/"nan" empty, otherwise a decimal number.
std::expected<std::optional<double>, ReadError> as_lenient_float(const Json& value,
                                                                 std::string_view key);

template <class Read>
auto as_list(const Json& value, std::string_view key, Read read)
    -> std::expected<std::vector<typename std::invoke_result_t<Read, const Json&>::value_type>,
                     ReadError> {
    using T = typename std::invoke_result_t<Read, const Json&>::value_type;
    if (!value.is_array()) {
        return std::unexpected("invalid type: " + describe_json_value(value) +
                               ", expected a sequence at `" + std::string(key) + "`");
    }
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        auto item = read(element);
        if (!item) return std::unexpected(std::move(item.error()));
        out.push_back(std::move(*item));
    }
    return out;
}

// Absent or null leaves the field empty.
template <class T, class Read>
Status optional_field(const Fields& fields, std::size_t index, std::optional<T>& out, Read read) {
    const Json* value = fields.at(index);
    if (value == nullptr || value->is_null()) return {};
    auto read_value = read(*value, fields.key(index));
    if (!read_value) return std::unexpected(std::move(read_value.error()));
    out = std::move(*read_value);
    return {};
}

// Absence is an error.
template <class T, class Read>
Status required_field(const Fields& fields, std::size_t index, T& out, Read read) {
    const Json* value = fields.at(index);
    if (value == nullptr) {
        return std::unexpected("missing field `" + std::string(fields.key(index)) + "`");
    }
    auto read_value = read(*value, fields.key(index));
    if (!read_value) return std::unexpected(std::move(read_value.error()));
    out = std::move(*read_value);
    return {};
}

// Absence keeps the default already in `out`; a present value (null included) must read.
template <class T, class Read>
Status defaulted_field(const Fields& fields, std::size_t index, T& out, Read read) {
    if (fields.at(index) == nullptr) return {};
    return required_field(fields, index, out, read);
}

// Runs the field reads in order and stops at the first failure.
inline Status all_of(std::initializer_list<Status> results) {
    for (const auto& result : results) {
        if (!result) return result;
    }
    return {};
}

}  // namespace corvdesk::dxtrade::wire
