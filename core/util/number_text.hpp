// Strict readers of numbers written as text: the whole text must be the number, with an optional
// leading "+" or "-" and no blanks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvdesk {

// Base-10 digits within the type's range: "+12" -> 12, "12a", "", "+-1", " 1" -> none.
std::optional<std::int64_t> parse_int64(std::string_view text);
std::optional<std::int32_t> parse_int32(std::string_view text);

// A decimal or exponent float: "100000.50", "-3", "1e5", "+2.5" -> the value; "INDIVIDUAL" -> none.
std::optional<double> parse_float(std::string_view text);

}  // namespace corvdesk
