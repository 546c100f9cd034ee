// TWS API framing on bytes alone: a 4-byte big-endian length, then that many payload bytes.
// The frame reader only ever holds the bytes that actually arrived, so a hostile length prefix
// cannot make it allocate anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace corvdesk::ibkr::tws {

// The protocol's limit (official readers refuse more); a larger prefix means a broken or
// hostile peer.
inline constexpr std::uint32_t kMaxFrameLength = 0xFFFFFFu;

// Appends the 4-byte big-endian length of `payload` and then the payload itself.
void append_frame(std::string& out, std::string_view payload);
std::string frame(std::string_view payload);

// Splits a byte stream into frame payloads. Feed it what the socket delivers, then take the
// complete frames one by one.
class FrameReader {
  public:
    void feed(std::string_view bytes);
    // The next complete payload (valid until the next feed or next call), none while incomplete,
    // or an error for a length above kMaxFrameLength (the stream cannot be trusted after it).
    std::expected<std::optional<std::string_view>, std::string> next();
    // Bytes received but not yet returned as a frame.
    std::size_t pending() const { return buffer_.size() - start_; }

  private:
    std::string buffer_;
    std::size_t start_ = 0;
};

}  // namespace corvdesk::ibkr::tws
