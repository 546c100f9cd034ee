// Byte scans of JSON text that run only when the parser has refused it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvdesk::json {

// True when no array or object in `text` nests deeper than `max_depth` (strings are skipped).
bool nesting_within(std::string_view text, std::size_t max_depth);

// `text` with ".0" after every integer beyond the 64-bit range (below INT64_MIN or above
// UINT64_MAX), so that they read as floats; nothing when there is no such integer.
std::optional<std::string> with_big_integers_as_floats(std::string_view text);

}  // namespace corvdesk::json
