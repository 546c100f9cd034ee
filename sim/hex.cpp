/*
 * Turns bytes into hex text and back; decoding relies on digit_value giving -1 for a character
 * that is no hex digit, which drops its whole pair.
 */
#include "hex.hpp"

namespace sim {

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string hex_of(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

std::string bytes_of_hex(std::string_view hex) {
    std::string out;
    // Adding to i, not subtracting from the size, keeps empty input from wrapping round.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int high = digit_value(hex[i]);
        const int low = digit_value(hex[i + 1]);
        if (high < 0 || low < 0) continue;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

}  // namespace sim
