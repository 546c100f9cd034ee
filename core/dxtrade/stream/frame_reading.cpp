/*
 * Runs the timed read loop over an open stream and folds decoded events into an account state. The
 * loop passes each raw text payload to a callback without looking inside it, and its result tells
 * whether the deadline, a Close or a read error ended it. A callback can decode the payload and
 * give the frame to the folding function, which expands each stream event into broker events.
 */
#include "core/dxtrade/stream/frame_reading.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/dxtrade/stream/to_broker_events.hpp"
#include "core/json/json_document.hpp"

namespace corvdesk::dxtrade {

// Received payloads are parsed where they lie and freed once parsed (decode_frame_taking).
static_assert(kPayloadSlackBytes >= json::kParsePadding);

FramesEnd read_text_frames(StreamConnection& connection,
                           const std::function<std::chrono::steady_clock::time_point()>& deadline,
                           std::chrono::milliseconds max_read_timeout,
                           const std::function<void(std::string&)>& on_text) {
    using Clock = std::chrono::steady_clock;
    for (auto end = deadline(); Clock::now() <= end; end = deadline()) {
        // Rounded up, so 0.4 ms left becomes 1 ms. The clamp below also lifts a zero or negative
        // rest, since the clock may pass the deadline after the loop check; it needs a maximum of
        // at least 1 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        connection.set_read_timeout(
            std::clamp(left, std::chrono::milliseconds(1), max_read_timeout));
        auto message = connection.read_message();
        if (!message) {
            // A timeout only ends one wait; continuing asks for the deadline again.
            if (message.error().timed_out) continue;
            return {
                FramesEnd::Kind::ReadFailed,
                fmt::format("read error {}: {}", message.error().category, message.error().text)};
        }
        if (message->kind == WsMessage::Kind::Close) {
            return {FramesEnd::Kind::Closed,
                    message->close_frame
                        ? fmt::format("closed by the server: code={} reason={}",
                                      message->close_frame->first, message->close_frame->second)
                        : std::string("closed by the server")};
        }
        if (message->kind == WsMessage::Kind::Text) on_text(message->payload);
    }
    return {};
}

// The events are moved out of the frame, so it can be applied only once.
void apply_frame_events(DecodedFrame& frame, AccountState& state) {
    for (StreamEvent& decoded : frame.events) {
        for (BrokerEvent& event : to_broker_events(std::move(decoded))) {
            state.apply_event(std::move(event));
        }
    }
}

}  // namespace corvdesk::dxtrade
