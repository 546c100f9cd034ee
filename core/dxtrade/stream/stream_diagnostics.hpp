// Counters and timers of one stream thread, its summary line, and the frame trace lines.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dxtrade/stream/stream_event.hpp"

namespace corvdesk::dxtrade {

// The label a decoded message is counted under: the variant's name, or for Unknown the message
// type exactly as it arrived.
std::string message_label(const StreamEvent& event);

class StreamDiagnostics {
  public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    explicit StreamDiagnostics(TimePoint session_start = Clock::now());

    // One received message; `bytes` is added to the byte total.
    void record_message(std::optional<std::string_view> label, std::uint64_t bytes,
                        TimePoint now = Clock::now());
    void count_ping() { ++pings_; }
    std::uint64_t pings() const { return pings_; }
    void mark_send(TimePoint now = Clock::now()) { last_send_ = now; }

    // Whole seconds since the stream thread started.
    std::int64_t session_age_secs(TimePoint now = Clock::now()) const;

    // "[ws/diag] LABEL session_age=..." (without the log's time stamp). Changes nothing.
    std::string summary_line(std::string_view label, TimePoint now = Clock::now()) const;
    void log_summary(std::string_view label) const;

    const std::array<std::uint64_t, 6>& gaps() const { return gaps_; }
    std::uint64_t messages() const { return msgs_; }
    std::uint64_t bytes() const { return bytes_; }
    const std::map<std::string, std::uint64_t, std::less<>>& type_counts() const {
        return type_counts_;
    }

  private:
    std::array<std::uint64_t, 6> gaps_{};
    std::map<std::string, std::uint64_t, std::less<>> type_counts_;
    std::uint64_t msgs_ = 0;
    std::uint64_t pings_ = 0;
    std::uint64_t x_sent_ = 0;  // the stream sends no keepalives, so these stay zero
    std::uint64_t x_fail_ = 0;
    std::uint64_t bytes_ = 0;
    TimePoint session_start_;
    std::optional<TimePoint> last_recv_;
    std::optional<TimePoint> last_send_;
    std::optional<TimePoint> last_x_;
};

// The payload part of a frame trace line (the shared wire preview).
std::string render_payload(std::string_view bytes);

// "[wire/ws-rx] opcode=Text len=5 text=hello" and the tx counterpart.
std::string ws_rx_line(std::string_view opcode, std::string_view payload);
std::string ws_tx_line(std::string_view opcode, std::string_view payload);
// "[wire/ws-tx] opcode=Close len=0 local_initiated reason=..."
std::string ws_close_tx_line(std::string_view reason);

// Handshake headers as the WebSocket library gives them (names lower-cased on receipt).
using HandshakeHeaders = std::vector<std::pair<std::string, std::string>>;

// "name=value, name=value": cookie and set-cookie values masked, unprintable values "<binary>".
std::string handshake_header_list(const HandshakeHeaders& headers);
// "[wire/ws-handshake-tx] url=... headers=[...]"
std::string handshake_tx_line(std::string_view url, const HandshakeHeaders& headers);
// "[wire/ws-handshake] status=101 headers=[...]"
std::string handshake_rx_line(int status, const HandshakeHeaders& headers);

}  // namespace corvdesk::dxtrade
