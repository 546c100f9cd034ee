// Bytes as lower-case hexadecimal and back, for scenario items and recordings that carry bytes
// which are not text.
#pragma once

#include <string>
#include <string_view>

namespace sim {

std::string hex_of(std::string_view bytes);

// Pairs of hex digits into bytes; a trailing odd digit and pairs that are not hex are skipped.
std::string bytes_of_hex(std::string_view hex);

}  // namespace sim
