// The first burst of pushed messages, read on the connecting thread before any command runs.
#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <variant>

#include "core/diag/diag_log.hpp"
#include "core/dxtrade/stream/frame_decoder.hpp"
#include "core/dxtrade/stream/stream_connection.hpp"

namespace corvdesk::dxtrade {

namespace {

using Clock = std::chrono::steady_clock;

// Applies every event of one text frame; true when the frame carried the account list.
bool apply_frame(const std::string& text, StreamConnection& connection, AccountState& state,
                 bool take_tracking_id) {
    DecodedFrame frame = decode_frame(text);
    if (frame.tracking_id && take_tracking_id) connection.set_tracking_id(*frame.tracking_id);
    bool saw_accounts = false;
    for (StreamEvent& event : frame.events) {
        saw_accounts = saw_accounts || is_accounts(event);
        for (BrokerEvent& broker_event : to_broker_events(std::move(event))) {
            state.apply_event(std::move(broker_event));
        }
    }
    return saw_accounts;
}

// The reports are built from what was collected; an early end must not pass for a complete
// picture (a dropped connection or an oversized frame would otherwise read as "no positions").
void warn_collection_cut(std::string_view cause) {
    direct_line(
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

    while (Clock::now() <= deadline) {
        // No read may wait past the deadline in force, so a quiet stream still ends on time.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        connection.set_read_timeout(
            std::clamp(left, std::chrono::milliseconds(1), timings.read_timeout));
        auto message = connection.read_message();
        if (!message) {
            if (message.error().timed_out) continue;
            warn_collection_cut(
                fmt::format("read error {}: {}", message.error().category, message.error().text));
            break;
        }
        if (message->kind == WsMessage::Kind::Close) {
            warn_collection_cut(message->close_frame
                                    ? fmt::format("closed by the server: code={} reason={}",
                                                  message->close_frame->first,
                                                  message->close_frame->second)
                                    : std::string("closed by the server"));
            break;
        }
        if (message->kind != WsMessage::Kind::Text) continue;

        // During the extension a later frame may only fill a still missing tracking id.
        const bool take_id = !extending || connection.tracking_id().empty();
        const bool saw_accounts = apply_frame(message->payload, connection, state, take_id);
        if (saw_accounts && !extending) {
            extending = true;
            deadline = Clock::now() + timings.accounts_extension;
        }
    }
    connection.set_read_timeout(timings.read_timeout);
    return state;
}

BrokerResult<std::pair<StreamConnection, AccountState>> open_stream(
    const std::string& base_url, const std::string& cookie_header, OpenTimings timings) {
    auto connection = connect_stream(base_url, cookie_header);
    if (!connection) return std::unexpected(connection.error());
    AccountState state = collect_initial_messages(*connection, timings);
    return std::pair<StreamConnection, AccountState>{std::move(*connection), std::move(state)};
}

}  // namespace corvdesk::dxtrade
