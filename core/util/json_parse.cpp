/*
 * Parses JSON into a tree that remembers repeated keys, and turns such trees back into text.
 * parse_json scans the nesting first, then runs the library's parser with a callback that keeps a
 * stack of the open objects and stores a repeated key inside the finished object as a hidden
 * member. repeated_key looks that member up, and without_bookkeeping removes it at every level,
 * which both dump functions do before printing. Code that walks a parsed object directly will meet
 * the hidden member among the others.
 */
#include "core/util/json_parse.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>

#include "core/util/format.hpp"

namespace corvdesk {

namespace {

using Json = nlohmann::ordered_json;

// Member added to an object that repeated a key; a NUL-led name cannot clash with a real key
// by accident.
const std::string kRepeatedKeyMember = std::string("\0corvdesk:repeated-key", 22);

// What is known of one object still being parsed: the keys met so far and the first one that came
// twice.
struct ObjectKeys {
    std::set<std::string> seen;
    std::optional<std::string> repeated;
};

}  // namespace

// Only counts brackets and does not check syntax: a "[" closed by "}" passes here and is left for
// the parser to refuse. It uses no recursion, so deep input costs no stack.
bool nesting_within(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Surplus closing brackets must not take the unsigned depth below zero, where it would
            // wrap to a huge value and fail the next opening bracket.
            --depth;
        }
    }
    return true;
}

std::expected<Json, std::string> parse_json(std::string_view text) {
    if (!nesting_within(text)) {
        return std::unexpected("JSON nested deeper than " + std::to_string(kMaxJsonDepth) +
                               " levels");
    }
    std::vector<ObjectKeys> open_objects;
    auto notice_repeats = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            // Objects close in the reverse order of opening, so the back of the stack is always
            // the object whose keys are being read.
            case Json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case Json::parse_event_t::key:
                if (!open_objects.empty()) {
                    auto& keys = open_objects.back();
                    const auto& key = parsed.get_ref<const std::string&>();
                    // For {"a":1,"b":2,"a":3} the third insert fails and "a" is noted. Later
                    // repeats in the same object do not replace it.
                    if (!keys.seen.insert(key).second && !keys.repeated) keys.repeated = key;
                }
                break;
            case Json::parse_event_t::object_end:
                if (!open_objects.empty()) {
                    // The member can be added only now, when `parsed` holds the finished object.
                    if (open_objects.back().repeated && parsed.is_object()) {
                        parsed[kRepeatedKeyMember] = *open_objects.back().repeated;
                    }
                    open_objects.pop_back();
                }
                break;
            default:
                break;
        }
        // Returning false would make the parser drop the value from the result.
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), notice_repeats);
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::optional<std::string> repeated_key(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(kRepeatedKeyMember);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

Json without_bookkeeping(Json value) {
    if (value.is_object()) {
        // Erasing an absent key does nothing, so unmarked objects pass through unchanged. Children
        // are moved out and back instead of copied; the recursion goes one level per nesting
        // level, which parse_json has bounded for the trees it returns.
        value.erase(kRepeatedKeyMember);
        for (auto& member : value) member = without_bookkeeping(std::move(member));
    } else if (value.is_array()) {
        for (auto& element : value) element = without_bookkeeping(std::move(element));
    }
    return value;
}

std::string dump_compact(const Json& value) {
    try {
        // The argument is copied, so the caller's tree keeps its marks. Indent -1 means one line,
        // and `false` leaves non-ASCII characters unescaped.
        return without_bookkeeping(value).dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception& error) {
        return std::string("<unprintable JSON: ") + error.what() + ">";
    }
}

std::string dump_indented(const Json& value) {
    try {
        return without_bookkeeping(value).dump(2, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception& error) {
        return std::string("<unprintable JSON: ") + error.what() + ">";
    }
}

// What a JSON value is, for error texts: "string \"abc\"", "floating point `1.5`", "array".
std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            // dump prints signed and unsigned numbers alike, so values above the int64 range come
            // out right.
            return fmt::format("integer `{}`", value.dump());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", plain_float(value.get<double>()));
        case Json::value_t::string:
            // Cut to 64 characters before escaping, so a long string cannot flood the message and
            // no escape is split.
            return "string " + debug_text(first_chars(value.get_ref<const std::string&>(), 64));
        case Json::value_t::array:
            return "array";
        case Json::value_t::object:
            return "map";
        default:
            return "a JSON value";
    }
}

}  // namespace corvdesk
