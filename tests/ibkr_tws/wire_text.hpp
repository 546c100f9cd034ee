// Readable wire text for the codec tests: '|' stands for the NUL that ends each field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvdesk::ibkr::tws::test {

// "61|1|" -> "61\0" "1\0"
inline std::string fields(std::string_view readable) {
    std::string out(readable);
    for (char& c : out) {
        if (c == '|') c = '\0';
    }
    return out;
}

// "61|1|" -> length prefix + "61\0" "1\0"
inline std::string framed(std::string_view readable) {
    const std::string payload = fields(readable);
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string out{static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xFF),
                    static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)};
    return out + payload;
}

// "00 00 00 05 36" -> bytes
inline std::string hex(std::string_view spaced) {
    std::string out;
    int high = -1;
    for (char c : spaced) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

// The payload of a frame, split back into readable fields: for field counts and diffs.
inline std::vector<std::string> payload_fields(std::string_view framed_bytes) {
    std::vector<std::string> out;
    std::string current;
    for (char c : framed_bytes.substr(4)) {
        if (c == '\0') {
            out.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    return out;
}

}  // namespace corvdesk::ibkr::tws::test
