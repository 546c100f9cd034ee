/*
 * Builds the text forms of numbers, waits and strings, and does the byte-level UTF-8 work beneath
 * them. plain_float takes digits from to_chars and places the decimal point itself, while the
 * debug_value overloads hand texts to debug_text and doubles to plain_float. to_upper_unicode
 * checks its whole input with is_valid_utf8 first, because decode_at then reads multi-byte
 * characters without checking them; each decoded character goes through append_upper and ends in
 * append_utf8. No state is kept between calls.
 */
#include "core/util/format.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/util/unicode_upper_table.hpp"

namespace corvdesk {

namespace {

// Continuation bytes have the bit pattern 10xxxxxx, so a byte that fails this test starts a
// character in valid text.
bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes the code point starting at text[pos] of a text already known to be valid UTF-8.
char32_t decode_at(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 1;
    char32_t cp = lead;
    // The lead byte's high bits give the length and are masked off, leaving the top bits of the
    // code point. For "ß", bytes C3 9F, 0xC3 & 0x1F is 3 and (3 << 6) | 0x1F gives U+00DF.
    if (lead >= 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else if (lead >= 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    }
    // Nothing here checks the end of the text or the byte kinds; the caller must have validated
    // the text first.
    for (std::size_t i = 1; i < length; ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    }
    pos += length;
    return cp;
}

// Both tables are searched by bisection, so kSpecials must stay sorted by code_point and kRuns by
// first. Specials are tried before runs because their replacement is a text, which can hold more
// than one character.
void append_upper(std::string& out, char32_t cp) {
    using namespace unicode_upper;
    const auto* special_end = kSpecials + kSpecialCount;
    const auto* special = std::lower_bound(
        kSpecials, special_end, cp,
        [](const UpperSpecial& entry, char32_t key) { return entry.code_point < key; });
    if (special != special_end && special->code_point == cp) {
        out += special->upper;
        return;
    }
    const auto* run_end = kRuns + kRunCount;
    // upper_bound finds the first run that starts after cp, so the run just before it is the only
    // one that can contain cp. When the result is kRuns itself, cp lies before every run and there
    // is nothing to step back to.
    const auto* run = std::upper_bound(
        kRuns, run_end, cp, [](char32_t key, const UpperRun& entry) { return key < entry.first; });
    if (run != kRuns) {
        --run;
        // A run maps only every stride-th code point from its first; with a stride of 2, those in
        // between fall through and are written unchanged. The sum is made in 64 signed bits so
        // that a negative delta works.
        if (cp <= run->last && (cp - run->first) % run->stride == 0) {
            append_utf8(out, static_cast<char32_t>(static_cast<std::int64_t>(cp) + run->delta));
            return;
        }
    }
    append_utf8(out, cp);
}

}  // namespace

// Expects a real code point, since neither surrogates nor values above U+10FFFF are refused.
// U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string plain_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    // Shortest round-trip digits as d.ddddde±x; the decimal point is then moved by hand.
    std::array<char, 64> buffer{};
    // With no precision given, to_chars writes the fewest digits that read back as the same
    // double. That is at most 17 digits plus sign, point and exponent, so 64 bytes always suffice
    // and the error code need not be looked at.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    const std::string_view sci(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));

    std::string out;
    std::size_t pos = 0;
    if (sci[pos] == '-') {
        out += '-';
        ++pos;
    }
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < e_pos; ++i) {
        if (sci[i] != '.') digits += sci[i];
    }
    int exponent = 0;
    // from_chars refuses a leading plus sign, so it is stepped over; a minus sign is read as part
    // of the exponent.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0),
                    sci.data() + sci.size(), exponent);

    // The value is 0.digits * 10^(exponent + 1).
    const int point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    // Three places for the point. 0.01 has digits "1" and point -1, giving "0." + "0" + "1"; 1e21
    // has point 22 and one digit, so 21 zeros follow; 12.5 has digits "125" and point 2, so the
    // point falls inside. Zero arrives as digit "0" with point 1 and prints as "0".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
    // "-0" stays "-0": it reads back as the same value.
    return out;
}

std::string fixed(double value, int decimals) {
    // A negative count is taken as 0, because fmt throws on a negative precision.
    return fmt::format("{:.{}f}", value, std::max(decimals, 0));
}

std::string wait_text(std::chrono::milliseconds wait, std::string_view gap) {
    // Zero counts as whole seconds and gives "0s"; 1500 ms gives "1500ms", not a fraction of
    // seconds.
    if (wait.count() % 1000 == 0) return fmt::format("{}{}s", wait.count() / 1000, gap);
    return fmt::format("{}{}ms", wait.count(), gap);
}

std::string debug_text(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (char c : text) {
        // char may be signed, and a byte of a non-ASCII character would then be negative and pass
        // the < 0x20 test below. As unsigned it is 0x80 or more and is copied unchanged, so UTF-8
        // text stays readable.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", byte);
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string debug_value(std::string_view text) {
    return debug_text(text);
}
std::string debug_value(double value) {
    return plain_float(value);
}
std::string debug_value(std::int64_t value) {
    return std::to_string(value);
}
std::string debug_value(std::int32_t value) {
    return std::to_string(value);
}
std::string debug_value(bool value) {
    return value ? "true" : "false";
}

std::string first_chars(std::string_view text, std::size_t max_chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
        // The cut is made at the start of the first character too many, so the last one kept has
        // all its bytes. For "aéz" and 2 characters it happens at byte 3, after both bytes of "é".
        if (seen == max_chars) return std::string(text.substr(0, i));
        ++seen;
    }
    return std::string(text);
}

std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // text[end] is the first byte left out. If it is a continuation byte, the cut would split a
    // character, so end moves back to that character's lead byte: "é" limited to 1 byte gives an
    // empty view. The result points into the caller's text and must not outlive it.
    std::size_t end = max_bytes;
    while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) --end;
    return text.substr(0, end);
}

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    // `at` must be less than bytes.size(); the lead byte is read before any length check.
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The first continuation byte's range rules out overlongs, surrogates and > U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only spell ASCII in two bytes. They, stray
    // continuation bytes and leads above F4 all end in the return of 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80 AF would be an overlong "/"; its second byte 0x80 is below 0xA0, so it is refused.
        // Likewise ED A0 80 would be the surrogate U+D800 and exceeds the 0x9F limit.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the continuation bytes are read, or a character cut off at the end would be
    // read past the text.
    if (bytes.size() - at < length) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (!is_continuation(byte(at + k))) return 0;
    }
    return length;
}

bool is_valid_utf8(std::string_view bytes) {
    // Wire text is mostly ASCII: runs of 32 ASCII bytes are passed over in one step.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    constexpr std::size_t kRun = 32;
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes.size() - i >= kRun) {
            std::uint64_t words[kRun / sizeof(std::uint64_t)];
            // Copied instead of read through a cast pointer, because i can be at any alignment.
            std::memcpy(words, bytes.data() + i, kRun);
            // One OR folds the 32 bytes together, so a single set high bit anywhere shows up. Such
            // a run is not rejected: one character is checked below, and the fast path is tried
            // again after it.
            if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) == 0) {
                i += kRun;
                continue;
            }
        }
        const std::size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string to_upper_unicode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Decided once for the whole text, so one malformed byte anywhere leaves all its non-ASCII
    // characters unchanged, including those before it.
    const bool valid = is_valid_utf8(text);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (static_cast<unsigned char>(c) < 0x80) {
            out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            ++pos;
        } else if (!valid) {
            // Bytes of a malformed text are kept as they are; only ASCII letters change.
            out += c;
            ++pos;
        } else {
            // decode_at moves pos past the whole character, which is why this branch does not
            // advance it.
            append_upper(out, decode_at(text, pos));
        }
    }
    return out;
}

}  // namespace corvdesk
