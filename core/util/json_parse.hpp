// JSON parsing that notices repeated keys (the JSON library alone keeps the last one silently).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvdesk {

// Parses `text`. Never throws. An object in which some key occurred twice is still returned,
// but `repeated_key` reports that key for it, so typed readers can refuse it.
std::expected<nlohmann::ordered_json, std::string> parse_json(std::string_view text);

// The key that occurred twice in this object (not in nested ones), if any.
std::optional<std::string> repeated_key(const nlohmann::ordered_json& object);

// The object's members without the repeated-key bookkeeping, for values kept verbatim.
nlohmann::ordered_json without_bookkeeping(nlohmann::ordered_json value);

// Compact text without the bookkeeping; invalid UTF-8 inside strings is replaced instead of
// throwing.
std::string dump_compact(const nlohmann::ordered_json& value);
// Indented by two blanks per level.
std::string dump_indented(const nlohmann::ordered_json& value);

}  // namespace corvdesk
