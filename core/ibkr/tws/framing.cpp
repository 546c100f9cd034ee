/*
 * Puts a length in front of outgoing payloads and cuts incoming bytes back into payloads.
 * FrameReader keeps its unread bytes in buffer_ from start_ on: feed() appends, and next() moves
 * start_ past one frame at a time without copying the payload.
 */
#include "core/ibkr/tws/framing.hpp"

namespace corvdesk::ibkr::tws {

void append_frame(std::string& out, std::string_view payload) {
    // A payload of 300 bytes gives n = 0x0000012C, sent as 00 00 01 2C.
    const auto n = static_cast<std::uint32_t>(payload.size());
    out.push_back(static_cast<char>((n >> 24) & 0xFF));
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    out.push_back(static_cast<char>((n >> 8) & 0xFF));
    out.push_back(static_cast<char>(n & 0xFF));
    out.append(payload);
}

std::string frame(std::string_view payload) {
    std::string out;
    out.reserve(payload.size() + 4);
    append_frame(out, payload);
    return out;
}

void FrameReader::feed(std::string_view bytes) {
    // Drop what was already handed out before growing, so the buffer stays near one frame.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::expected<std::optional<std::string_view>, std::string> FrameReader::next() {
    if (pending() < 4) return std::nullopt;
    // Read as unsigned, since a plain char of 0x80 or more may be negative.
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + start_);
    const std::uint32_t length = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                 (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    if (length > kMaxFrameLength) {
        // start_ stays put, so later calls report the same length again.
        return std::unexpected("message length " + std::to_string(length) +
                               " exceeds the maximum of " + std::to_string(kMaxFrameLength) +
                               " bytes");
    }
    // At least 4 bytes are pending here, so the subtraction cannot wrap.
    if (pending() - 4 < length) return std::nullopt;
    std::string_view payload(buffer_.data() + start_ + 4, length);
    start_ += 4 + length;
    return payload;
}

}  // namespace corvdesk::ibkr::tws
