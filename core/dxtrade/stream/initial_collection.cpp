// The first burst of pushed messages, read on the connecting thread before any command runs.
#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "core/diag/countdown.hpp"
#include "core/diag/diag_log.hpp"
#include "core/diag/phase_timing.hpp"
#include "core/dxtrade/stream/frame_reading.hpp"

namespace corvdesk::dxtrade {

namespace {

using Clock = std::chrono::steady_clock;

// The reports are built from what was collected; an early end must not pass for a complete
// picture (a dropped connection or an oversized frame would otherwise read as "no positions").
void warn_collection_cut(std::string_view cause) {
    always_line(
        fmt::format("[connect] WARNING: the stream ended during the initial collection "
                    "({}); accounts, positions and orders may be incomplete",
                    cause));
}

}  // namespace

AccountState collect_initial_messages(StreamConnection& connection, OpenTimings timings) {
    AccountState state;
    connection.set_tracking_id({});
    auto deadline = Clock::now() + timings.collection;
    bool extending = false;
    Countdown countdown("Waiting for the account data", deadline);

    const FramesEnd end = read_text_frames(
        connection, [&] { return deadline; }, timings.read_timeout,
        [&](std::string& text) {
            // A snapshot frame is freed once parsed, before its records are built.
            DecodedFrame frame = decode_frame_taking(std::move(text));
            // During the extension a later frame may only fill a still missing tracking id.
            const bool take_id = !extending || connection.tracking_id().empty();
            if (frame.tracking_id && take_id) connection.set_tracking_id(*frame.tracking_id);
            const bool saw_accounts = std::ranges::any_of(frame.events, is_accounts);
            apply_frame_events(frame, state);
            if (saw_accounts && !extending) {
                extending = true;
                mark_phase("accounts_applied");
                deadline = Clock::now() + timings.accounts_extension;
                countdown.set_deadline(deadline);
            }
        });
    if (end.kind != FramesEnd::Kind::Deadline) warn_collection_cut(end.cause);
    connection.set_read_timeout(timings.read_timeout);
    return state;
}

BrokerResult<std::pair<StreamConnection, AccountState>> open_stream(
    const std::string& base_url, const std::string& cookie_header, OpenTimings timings,
    const SharedTrustStore& trust) {
    auto connection = connect_stream(base_url, cookie_header, kWebSocketHandshakeTimeout, trust);
    if (!connection) return std::unexpected(connection.error());
    mark_phase("stream_open");
    AccountState state = collect_initial_messages(*connection, timings);
    return std::pair<StreamConnection, AccountState>{std::move(*connection), std::move(state)};
}

}  // namespace corvdesk::dxtrade
