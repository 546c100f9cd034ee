// JSON parsing that notices repeated keys (the JSON library alone keeps the last one silently).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvdesk {

// Deeper nesting than this is refused before parsing: copying or printing a parsed value
// recurses once per level, and wire input must not be able to exhaust the stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

// True when no array or object in `text` nests deeper than `max_depth` (strings are skipped).
bool nesting_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Parses `text`. Never throws; input nested deeper than kMaxJsonDepth is an error. An object in
// which some key occurred twice is still returned, but `repeated_key` reports that key for it, so
// typed readers can refuse it.
std::expected<nlohmann::ordered_json, std::string> parse_json(std::string_view text);

// The key that occurred twice in this object (not in nested ones), if any.
std::optional<std::string> repeated_key(const nlohmann::ordered_json& object);

// The object's members without the repeated-key bookkeeping, for values kept verbatim.
nlohmann::ordered_json without_bookkeeping(nlohmann::ordered_json value);

// What a JSON value is, for error texts: "string \"abc\"", "floating point `1.5`", "map".
std::string describe_json_value(const nlohmann::ordered_json& value);

// Compact text without the bookkeeping; invalid UTF-8 inside strings is replaced instead of
// throwing.
std::string dump_compact(const nlohmann::ordered_json& value);
// Indented by two blanks per level.
std::string dump_indented(const nlohmann::ordered_json& value);

}  // namespace corvdesk
