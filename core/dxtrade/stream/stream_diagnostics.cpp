#include "core/dxtrade/stream/stream_diagnostics.hpp"

namespace corvdesk::dxtrade {

std::string message_label(const StreamEvent&) {
    return {};
}

StreamDiagnostics::StreamDiagnostics(TimePoint session_start) : session_start_(session_start) {}

void StreamDiagnostics::record_message(std::optional<std::string_view>, std::uint64_t, TimePoint) {}

std::int64_t StreamDiagnostics::session_age_secs(TimePoint) const {
    return 0;
}

std::string StreamDiagnostics::summary_line(std::string_view, TimePoint) const {
    return {};
}

void StreamDiagnostics::log_summary(std::string_view) const {}

std::string render_payload(std::string_view) {
    return {};
}
std::string ws_rx_line(std::string_view, std::string_view) {
    return {};
}
std::string ws_tx_line(std::string_view, std::string_view) {
    return {};
}
std::string ws_close_tx_line(std::string_view) {
    return {};
}
std::string handshake_header_list(const HeaderList&) {
    return {};
}
std::string handshake_tx_line(std::string_view, const HeaderList&) {
    return {};
}
std::string handshake_rx_line(int, const HeaderList&) {
    return {};
}

}  // namespace corvdesk::dxtrade
