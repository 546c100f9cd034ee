// The TWS API framing and value texts as the simulated server writes and reads them: 4-byte
// big-endian length prefixes, NUL-terminated text fields, and numbers in the forms TWS prints.
// Bytes only, no sockets. Written for the simulator alone, apart from the client's codec, so
// that a mistake in one cannot be hidden by the same mistake in the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim::tws {

// The largest frame either side accepts; real readers refuse more.
inline constexpr std::size_t kMaxFrame = 0xFFFFFF;

// "No value" as the server writes it for doubles and integers.
inline constexpr std::string_view kNoDouble = "1.7976931348623157E308";
inline constexpr std::string_view kNoInt = "2147483647";

// The 4 length bytes of a frame of `size` payload bytes.
std::string length_prefix(std::uint32_t size);
std::uint32_t read_length(const unsigned char* four);

// One frame: length prefix, then the payload as it is.
std::string frame(std::string_view payload);
// One message: every field followed by a NUL, framed.
std::string message(const std::vector<std::string>& fields);
// Several messages, one after the other.
std::string messages(const std::vector<std::vector<std::string>>& each);

struct SplitPayload {
    std::vector<std::string> fields;
    // Bytes after the last NUL: a payload must end with a NUL, so these mean a malformed frame.
    std::string unterminated;
};
SplitPayload split_fields(std::string_view payload);

// A double as TWS (Java) prints it: "0.0", "150.25", "1.0E-4", "1.7976931348623157E308".
std::string double_text(double value);
// A quantity as TWS prints it: "100", "0.5", "0.0001" (never an exponent).
std::string decimal_text(double value);

// A decimal integer over the whole text, as a client field should hold it.
bool parse_int(std::string_view text, long long& out);

}  // namespace sim::tws
