// Random version-4 UUIDs and the "gwt-uid-{n}-{suffix}" request ids of orders and closes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvdesk::dxtrade {

using Uuid = std::array<std::uint8_t, 16>;

// 16 bytes from the system's random source with the version (4) and variant (10xx) bits set.
Uuid random_uuid();

// 8-4-4-4-12 lower-case hexadecimal digits.
std::string uuid_text(const Uuid& uuid);

// The UUID read as one big-endian 128-bit number, modulo 9000, plus 1000 (1000..9999).
int request_number(const Uuid& uuid);

// "gwt-uid-{n}-{suffix}" with n from a fresh UUID.
std::string make_request_id(std::string_view suffix);

}  // namespace corvdesk::dxtrade
