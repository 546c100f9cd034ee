// The account switch of the connect sequence.
#include <fmt/format.h>

#include <thread>
#include <utility>

#include "core/diag/quiet.hpp"
#include "core/dxtrade/auth/account_switch.hpp"
#include "core/dxtrade/connect_steps.hpp"
#include "core/dxtrade/stream/frame_reading.hpp"
#include "core/util/format.hpp"

namespace corvdesk::dxtrade {
namespace {

// Writes counts only. The labels mark the points before the drain, after it and at the end, which
// shows at which step a list was filled or lost.
void short_locate_line(std::string_view label, const AccountState& state) {
    narrate_unless_quiet(fmt::format("[connect] {} short locate: {} destinations, {} requests",
                                     label, state.short_locate_destinations.size(),
                                     state.short_locate_requests.size()));
}

// Folds what the stream pushes during `window` into the state; a close or a read error other
// than a time-out ends it early.
void drain_stream(LiveStream& stream, const ConnectTimings& timings) {
    // The end is fixed before the first read, so a busy stream cannot prolong the drain. With the
    // default waits a silent stream times out about four times, 4 x 500 ms filling the 2,000 ms
    // window.
    const auto end = std::chrono::steady_clock::now() + timings.drain_window;
    read_text_frames(
        stream.connection, [end] { return end; }, timings.drain_read_timeout,
        [&](std::string& text) {
            DecodedFrame frame = decode_frame_taking(std::move(text));
            apply_frame_events(frame, stream.state);
        });
    // Takes effect for later reads only if this connection is kept; a re-opened stream replaces
    // it.
    stream.connection.set_read_timeout(timings.after_drain_read_timeout);
}

}  // namespace

std::optional<std::string> current_account_id(const AccountState& state) {
    if (!state.current_account) return std::nullopt;
    return state.current_account->id;
}

BrokerResult<SwitchAnswer> switch_to_target_account(LoginSession session, const std::string& target,
                                                    LiveStream& stream,
                                                    const ConnectTimings& timings) {
    const std::optional<std::string> current = current_account_id(stream.state);
    // An unknown current account counts as a change. If the target is already current, the request
    // and the drain still happen but the stream stays open.
    const bool needs_new_stream = !current || *current != target;
    narrate_unless_quiet(
        fmt::format("[connect] Account switch: target={}, current={}, needs_new_ws={}", target,
                    debug_value(current), needs_new_stream));
    short_locate_line("Pre-drain", stream.state);

    // A refusal is not fatal here: the warning line is written by the request itself.
    auto reply = post_account_switch(session.client, session.base_url, session.csrf_token, target,
                                     session.jar);
    if (!reply) return std::unexpected(std::move(reply.error()));

    std::this_thread::sleep_for(timings.switch_settle);
    drain_stream(stream, timings);
    short_locate_line("Post-drain", stream.state);

    if (needs_new_stream) {
        // Copied before the re-open because the new stream's state replaces the old one as a
        // whole.
        std::vector<std::string> saved_destinations = stream.state.short_locate_destinations;
        std::vector<ShortLocateRequest> saved_requests = stream.state.short_locate_requests;
        narrate_unless_quiet(
            fmt::format("[connect] Saved {} destinations and {} locates before new WS",
                        saved_destinations.size(), saved_requests.size()));
        stream.connection.close_stream("account_switch");

        // The cookie header is built afresh so that it includes what the switch reply merged into
        // the jar. The old stream is already closed here, so a failed open leaves nothing to go
        // back to and ends the connect.
        auto reopened = open_stream(session.base_url, cookie_header(session.jar), timings.open,
                                    session.client.trust_store());
        if (!reopened) return std::unexpected(std::move(reopened.error()));
        stream.connection = std::move(reopened->first);
        stream.state = std::move(reopened->second);
        narrate_unless_quiet(fmt::format("[connect] New WS handshake: {} destinations, {} requests",
                                         stream.state.short_locate_destinations.size(),
                                         stream.state.short_locate_requests.size()));

        // Each list is judged separately, and what the new stream brought wins. With 3
        // destinations and 2 requests saved, and 0 and 1 from the new stream, the outcome is 3
        // destinations and 1 request.
        if (stream.state.short_locate_destinations.empty() && !saved_destinations.empty()) {
            stream.state.short_locate_destinations = std::move(saved_destinations);
        }
        if (stream.state.short_locate_requests.empty() && !saved_requests.empty()) {
            stream.state.short_locate_requests = std::move(saved_requests);
        }
    }
    short_locate_line("Final", stream.state);
    // The status is judged only here, so a 403 goes through the same pause, drain and possible
    // re-open as a 200.
    return reply->status >= 400 ? SwitchAnswer::Refused : SwitchAnswer::Accepted;
}

}  // namespace corvdesk::dxtrade
