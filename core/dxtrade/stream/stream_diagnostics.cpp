/*
 * Keeps running totals for one stream session and turns them, along with frames and handshakes,
 * into single trace lines. Received messages go through `record_message`, which updates the gap
 * histogram, the totals and the per-type counts; `summary_line` later reads that state and
 * `log_summary` hands the text to the trace log. The free functions for frames and handshakes keep
 * no state and only format their arguments. Nothing here takes a lock, so one `StreamDiagnostics`
 * object belongs to one thread at a time.
 */
#include "core/dxtrade/stream/stream_diagnostics.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/diag/diag_log.hpp"
#include "core/diag/payload_preview.hpp"
#include "core/diag/redact.hpp"
#include "core/util/ascii_case.hpp"

namespace corvdesk::dxtrade {

namespace {

// Upper bounds (exclusive, in seconds) of the first five gap buckets; the sixth is open.
constexpr std::array<double, 5> kGapBounds{1.0, 5.0, 15.0, 30.0, 60.0};
// Limits the summary line only; types beyond it are still counted in the map.
constexpr std::size_t kTopTypes = 8;

// Indexed by `StreamEvent::index()`, so the order must match the variant's alternatives. An extra
// entry fails to compile, but a missing one compiles and leaves the last label empty.
constexpr std::array<std::string_view, std::variant_size_v<StreamEvent>> kLabels{
    "Accounts",
    "AccountSwitched",
    "AccountMetrics",
    "Orders",
    "Positions",
    "Instruments",
    "Quotes",
    "Trades",
    "Summaries",
    "ShortLocateDestinations",
    "ShortLocateUpdate",
    "ShortLocateOrders",
    "DefaultRoutes",
    "UserSettings",
    "Ladder",
    "TimeAndSale",
    "OrderRejectReasons",
    "Unknown",
};

// Truncates toward zero: 1.9 s gives 1.
std::int64_t whole_seconds(StreamDiagnostics::Clock::duration elapsed) {
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

// -1 marks an instant that has not happened yet, which keeps it apart from a real age of 0.
std::int64_t age_secs(const std::optional<StreamDiagnostics::TimePoint>& instant,
                      StreamDiagnostics::TimePoint now) {
    return instant ? whole_seconds(now - *instant) : -1;
}

// Visible ASCII and tab, the characters a header value can be shown with as it is.
bool is_printable_header_value(std::string_view value) {
    // An empty value passes, while a single byte of UTF-8 beyond ASCII makes the whole value fail.
    return std::ranges::all_of(value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte < 0x7f);
    });
}

std::string frame_line(std::string_view prefix, std::string_view opcode, std::string_view payload) {
    return fmt::format("{} opcode={} len={} {}", prefix, opcode, payload.size(),
                       render_payload(payload));
}

}  // namespace

std::string message_label(const StreamEvent& event) {
    // Tested before the table so that an unknown message is counted under its own type string, not
    // under the shared "Unknown".
    if (const auto* unknown = std::get_if<stream_event::Unknown>(&event)) return unknown->msg_type;
    return std::string(kLabels[event.index()]);
}

StreamDiagnostics::StreamDiagnostics(TimePoint session_start) : session_start_(session_start) {}

void StreamDiagnostics::record_message(std::optional<std::string_view> label, std::uint64_t bytes,
                                       TimePoint now) {
    // The first message has no predecessor and adds no gap, so n messages give n - 1 gaps.
    if (last_recv_) {
        const double gap = std::chrono::duration<double>(now - *last_recv_).count();
        // The offset of the first bound above the gap is the bucket: 0.4 s gives 0 and exactly 5.0
        // s gives 2. From 60 s on no bound matches, and the end offset 5 picks the open bucket.
        const auto bucket = static_cast<std::size_t>(
            std::ranges::find_if(kGapBounds, [gap](double bound) { return gap < bound; }) -
            kGapBounds.begin());
        ++gaps_[bucket];
    }
    last_recv_ = now;
    ++msgs_;
    bytes_ += bytes;
    // A message without a label counts in the totals only, so the type counts may add up to less
    // than `msgs_`.
    if (label) {
        // The map's transparent comparison looks up the view directly; a string is built only for
        // a type seen for the first time.
        const auto found = type_counts_.find(*label);
        if (found == type_counts_.end()) {
            type_counts_.emplace(std::string(*label), 1);
        } else {
            ++found->second;
        }
    }
}

std::int64_t StreamDiagnostics::session_age_secs(TimePoint now) const {
    return whole_seconds(now - session_start_);
}

std::string StreamDiagnostics::summary_line(std::string_view label, TimePoint now) const {
    // The views point at the map's keys, which stay put because this method changes nothing.
    std::vector<std::pair<std::string_view, std::uint64_t>> top(type_counts_.begin(),
                                                                type_counts_.end());
    // Highest count first; the stable sort leaves equal counts in the map's name order.
    std::ranges::stable_sort(top, std::greater<>{}, [](const auto& entry) { return entry.second; });
    if (top.size() > kTopTypes) top.resize(kTopTypes);
    std::string top_types;
    for (const auto& [type, count] : top) {
        if (!top_types.empty()) top_types += ',';
        top_types += fmt::format("{}={}", type, count);
    }
    return fmt::format(
        "[ws/diag] {} session_age={}s last_recv_age={}s last_send_age={}s last_X_age={}s "
        "msgs={} bytes={} pings={} X_sent={} X_fail={} "
        "gaps[<1s,1-5,5-15,15-30,30-60,>60s]=[{}, {}, {}, {}, {}, {}] top_types=[{}]",
        label, session_age_secs(now), age_secs(last_recv_, now), age_secs(last_send_, now),
        age_secs(last_x_, now), msgs_, bytes_, pings_, x_sent_, x_fail_, gaps_[0], gaps_[1],
        gaps_[2], gaps_[3], gaps_[4], gaps_[5], top_types);
}

void StreamDiagnostics::log_summary(std::string_view label) const {
    trace_unless_quiet(summary_line(label));
}

std::string render_payload(std::string_view bytes) {
    return payload_preview(bytes);
}

std::string ws_rx_line(std::string_view opcode, std::string_view payload) {
    return frame_line("[wire/ws-rx]", opcode, payload);
}

std::string ws_tx_line(std::string_view opcode, std::string_view payload) {
    return frame_line("[wire/ws-tx]", opcode, payload);
}

std::string ws_close_tx_line(std::string_view reason) {
    return fmt::format("[wire/ws-tx] opcode=Close len=0 local_initiated reason={}", reason);
}

std::string handshake_header_list(const HandshakeHeaders& headers) {
    std::string out;
    for (const auto& [name, value] : headers) {
        if (!out.empty()) out += ", ";
        const std::string lower = ascii_lower(name);
        out += lower;
        out += '=';
        // Checked before the value is looked at, so a secret value shows as redacted even when it
        // is unprintable.
        if (is_secret_header(lower)) {
            out += kRedacted;
        } else if (!is_printable_header_value(value)) {
            out += "<binary>";
        } else {
            out += value;
        }
    }
    return out;
}

std::string handshake_tx_line(std::string_view url, const HandshakeHeaders& headers) {
    return fmt::format("[wire/ws-handshake-tx] url={} headers=[{}]", url,
                       handshake_header_list(headers));
}

std::string handshake_rx_line(int status, const HandshakeHeaders& headers) {
    return fmt::format("[wire/ws-handshake] status={} headers=[{}]", status,
                       handshake_header_list(headers));
}

}  // namespace corvdesk::dxtrade
