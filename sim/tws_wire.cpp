/*
 * Turns field lists into length-prefixed frames and payloads back into fields, and prints and
 * parses numbers as text. Outgoing data goes from messages through message and frame to
 * length_prefix; incoming data takes read_length for the size, then split_fields for the payload,
 * and parse_int for integer fields. The functions share no state.
 */
#include "tws_wire.hpp"

#include <charconv>
#include <cmath>

namespace sim::tws {

std::string length_prefix(std::uint32_t size) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((size >> (8 * (3 - i))) & 0xff);
    return out;
}

std::uint32_t read_length(const unsigned char* four) {
    // Each byte is widened before its shift, since a plain unsigned char promotes to int and a
    // first byte of 0x80 or more shifted by 24 would not fit in it.
    return (std::uint32_t{four[0]} << 24) | (std::uint32_t{four[1]} << 16) |
           (std::uint32_t{four[2]} << 8) | std::uint32_t{four[3]};
}

std::string frame(std::string_view payload) {
    return length_prefix(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

std::string messages(const std::vector<std::vector<std::string>>& each) {
    std::string out;
    for (const auto& fields : each) out += message(fields);
    return out;
}

std::string message(const std::vector<std::string>& fields) {
    std::string payload;
    for (const auto& field : fields) {
        payload += field;
        payload += '\0';
    }
    return frame(payload);
}

SplitPayload split_fields(std::string_view payload) {
    SplitPayload out;
    std::size_t start = 0;
    // Empty fields are kept: a, NUL, NUL, b gives the fields a and an empty one, with b left as
    // the unterminated rest.
    for (std::size_t nul = payload.find('\0'); nul != std::string_view::npos;
         nul = payload.find('\0', start)) {
        out.fields.emplace_back(payload.substr(start, nul - start));
        start = nul + 1;
    }
    out.unterminated = std::string(payload.substr(start));
    return out;
}

std::string double_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    // Shortest digits first, then laid out the way Java's Double.toString lays them out:
    // plain from 10^-3 up to below 10^7, computerised scientific notation otherwise.
    char buffer[64];
    // 150.25 comes out as 1.5025e+02, from which the digits 15025 and the exponent 2 are taken.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const auto e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    // from_chars refuses a leading plus, so it is stepped over; a minus is left for it to read.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                    exponent);
    std::string out = value < 0 ? "-" : "";
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-3 && magnitude < 1e7) {
        if (exponent >= 0) {
            // Digits before the point: 150.25 has 3, so 15025 splits into 150 and 25; for 1e6 the
            // single digit is padded with six zeros.
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= whole) {
                out += digits + std::string(whole - digits.size(), '0') + ".0";
            } else {
                out += digits.substr(0, whole) + "." + digits.substr(whole);
            }
        } else {
            out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        }
    } else {
        out += digits.substr(0, 1) + "." + (digits.size() > 1 ? digits.substr(1) : "0") + "E" +
               std::to_string(exponent);
    }
    return out;
}

std::string decimal_text(double value) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc{}) return "0";
    std::string out(buffer, result.ptr);
    return out == "-0" ? "0" : out;
}

bool parse_int(std::string_view text, long long& out) {
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    // The end check turns down trailing text such as 12x, for which out has already been set to
    // 12.
    return result.ec == std::errc{} && result.ptr == text.data() + text.size();
}

}  // namespace sim::tws
