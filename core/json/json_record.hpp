// Strict, typed reading of records from parsed JSON: the one place for the reading rules.
// - A record is an object read by key (unknown keys skipped) or, where allowed, an array of its
//   fields in key order whose length must equal the number of keys.
// - A key given twice in one object is refused; so is input that is neither object nor array.
// - Typed values refuse the wrong JSON type, naming what was found and what was expected.
// - Presence: optional (absent or null leaves the field empty), required (absence is an error),
//   defaulted (absence keeps the default; a present value, null included, must read).
// Errors read "<what is wrong> at field `<key>` of struct <Record>", nested outward.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/json_document.hpp"
#include "core/json/key_repeats.hpp"

namespace corvdesk::json {

using ReadError = std::string;
using Status = std::expected<void, ReadError>;

inline constexpr std::size_t kMaxRecordFields = 32;

enum class Layout { ObjectOnly, ObjectOrArray };

// The fields of one record, looked up by position in its key list.
class Record {
  public:
    static std::expected<Record, ReadError> open(Value value, std::string_view name,
                                                 std::span<const std::string_view> keys,
                                                 Layout layout = Layout::ObjectOrArray);
    static std::expected<Record, ReadError> open(Value value, std::string_view name,
                                                 std::initializer_list<std::string_view> keys,
                                                 Layout layout = Layout::ObjectOrArray) {
        return open(value, name, std::span<const std::string_view>(keys.begin(), keys.size()),
                    layout);
    }

    // The value of field `index`; nullptr when absent.
    const Value* at(std::size_t index) const {
        return (present_ >> index) & 1U ? &values_[index].value : nullptr;
    }
    std::string_view key(std::size_t index) const { return keys_[index].key; }
    // The indexes of the fields present, in the order the text gave them.
    std::span<const std::uint8_t> given_order() const { return {order_.data(), given_}; }

    // `error` placed at field `index` of this record.
    ReadError at_field(std::size_t index, std::string_view error) const;

    // Only Record::open can make one (built where the result lives, without a copy).
    class Key {
        friend class Record;
        Key() = default;
    };
    explicit Record(Key) {}

  private:
    // Left uninitialised: a record is opened once per object read, and only the first
    // `count_` keys and the values of present fields are ever looked at.
    union KeySlot {
        KeySlot() {}
        std::string_view key;
    };

    std::string_view name_;
    std::size_t count_ = 0;
    std::array<KeySlot, kMaxRecordFields> keys_;
    std::array<ValueSlot, kMaxRecordFields> values_;
    std::array<std::uint8_t, kMaxRecordFields> order_;
    std::size_t given_ = 0;
    std::uint32_t present_ = 0;
};

// --- typed values -----------------------------------------------------------------------------

std::expected<std::string, ReadError> read_text(Value value);
std::expected<bool, ReadError> read_bool(Value value);
std::expected<double, ReadError> read_f64(Value value);
std::expected<std::int64_t, ReadError> read_i64(Value value);
std::expected<std::int32_t, ReadError> read_i32(Value value);
// A number (NaN empty), null (empty), or a string: "NaN"/"nan" empty, otherwise a decimal number.
std::expected<std::optional<double>, ReadError> read_lenient_f64(Value value);

// "invalid type: <found>, expected <expected>"
ReadError invalid_type(Value found, std::string_view expected);

template <class Read>
using ReadResult = typename std::invoke_result_t<Read, Value>::value_type;

ReadError list_element_error(std::size_t index, std::string_view error);

// An array, every element read by `read`.
template <class Read>
std::expected<std::vector<ReadResult<Read>>, ReadError> read_list(Value value, Read read) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<ReadResult<Read>> out;
    out.reserve(value.size());
    std::size_t index = 0;
    for (const Value element : value.elements()) {
        auto item = read(element);
        if (!item) return std::unexpected(list_element_error(index, item.error()));
        out.push_back(std::move(*item));
        ++index;
    }
    return out;
}

// The same for records too large to move around: each element is read by
// `read_into(Value, T&) -> Status` into its place at the end of `out`.
template <class T, class ReadInto>
Status read_list_into(Value value, std::vector<T>& out, ReadInto read_into) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    out.clear();
    out.reserve(value.size());
    std::size_t index = 0;
    for (const Value element : value.elements()) {
        auto status = read_into(element, out.emplace_back());
        if (!status) return std::unexpected(list_element_error(index, status.error()));
        ++index;
    }
    return {};
}

ReadError map_member_error(std::string_view error, std::string_view name);
ReadError repeated_map_key(std::string_view name);

// An object whose member values all read with `read`, each handed to `take(name, value)` in
// text order; a repeated name is an error.
template <class Read, class Take>
Status read_members(Value value, Read read, Take take) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
    KeyRepeats repeats;
    for (const auto& [name, member] : value.members()) {
        if (repeats.seen_before(name)) return std::unexpected(repeated_map_key(name));
        auto read_member = read(member);
        if (!read_member) return std::unexpected(map_member_error(read_member.error(), name));
        take(name, std::move(*read_member));
    }
    return {};
}

// The same into a map.
template <class Read>
std::expected<std::map<std::string, ReadResult<Read>>, ReadError> read_map(Value value, Read read) {
    std::map<std::string, ReadResult<Read>> out;
    const auto status = read_members(value, read, [&](std::string_view name, auto&& member) {
        out.emplace(std::string(name), std::move(member));
    });
    if (!status) return std::unexpected(status.error());
    return out;
}

// A record reader as a value reader.
template <class Read>
auto list_of(Read read) {
    return [read](Value value) { return read_list(value, read); };
}
template <class Read>
auto map_of(Read read) {
    return [read](Value value) { return read_map(value, read); };
}

// --- presence rules ---------------------------------------------------------------------------

// Absent or null leaves the field empty.
template <class T, class Read>
Status optional_field(const Record& record, std::size_t index, std::optional<T>& out, Read read) {
    const Value* value = record.at(index);
    if (value == nullptr || value->is_null()) return {};
    auto read_value = read(*value);
    if (!read_value) return std::unexpected(record.at_field(index, read_value.error()));
    out = std::move(*read_value);
    return {};
}

ReadError missing_field(const Record& record, std::size_t index);

// Absence is an error.
template <class T, class Read>
Status required_field(const Record& record, std::size_t index, T& out, Read read) {
    const Value* value = record.at(index);
    if (value == nullptr) return std::unexpected(missing_field(record, index));
    auto read_value = read(*value);
    if (!read_value) return std::unexpected(record.at_field(index, read_value.error()));
    out = std::move(*read_value);
    return {};
}

// Absence keeps the default already in `out`; a present value (null included) must read.
template <class T, class Read>
Status defaulted_field(const Record& record, std::size_t index, T& out, Read read) {
    if (record.at(index) == nullptr) return {};
    return required_field(record, index, out, read);
}

// Runs the field reads in order and stops at the first failure.
inline Status all_of(std::initializer_list<Status> results) {
    for (const auto& result : results) {
        if (!result) return result;
    }
    return {};
}

}  // namespace corvdesk::json
