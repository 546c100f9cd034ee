/*
 * Draws random UUIDs and condenses them into request ids. Each id spends a whole UUID on its
 * four-digit number, while the caller supplies the suffix.
 */
#include "core/dxtrade/rest/request_id.hpp"

#include <random>

#include <fmt/format.h>

namespace corvdesk::dxtrade {

Uuid random_uuid() {
    thread_local std::random_device source;
    Uuid uuid{};
    for (std::size_t i = 0; i < uuid.size(); i += 4) {
        const auto word = static_cast<std::uint32_t>(source());
        for (std::size_t j = 0; j < 4; ++j)
            uuid[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    // The low four bits stay random and the high four are forced, so 0xab becomes 0x4b; in byte 8
    // only the top two bits are forced, so 0xff becomes 0xbf.
    uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0f) | 0x40);
    uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3f) | 0x80);
    return uuid;
}

std::string uuid_text(const Uuid& uuid) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[uuid[i] >> 4];
        out += kHex[uuid[i] & 0xf];
    }
    return out;
}

int request_number(const Uuid& uuid) {
    // (high * 2^64 + low) mod m, without a 128-bit type.
    constexpr std::uint64_t kModulus = 9000;
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    for (std::size_t i = 0; i < 8; ++i) high = (high << 8) | uuid[i];
    for (std::size_t i = 8; i < 16; ++i) low = (low << 8) | uuid[i];
    // 2^64 does not fit in 64 bits, so its remainder, 3616, is taken from UINT64_MAX. With high =
    // 1 and low = 0 the result is 3616 + 1000 = 4616. Both factors are below 9000, so the product
    // cannot overflow.
    constexpr std::uint64_t kTwoTo64Mod = (UINT64_MAX % kModulus + 1) % kModulus;
    const std::uint64_t rest = ((high % kModulus) * kTwoTo64Mod + low % kModulus) % kModulus;
    return static_cast<int>(rest) + 1000;
}

std::string make_request_id(std::string_view suffix) {
    return fmt::format("gwt-uid-{}-{}", request_number(random_uuid()), suffix);
}

}  // namespace corvdesk::dxtrade
