// Fuzz target: one stream text frame through decode_frame, every decoded message through
// to_broker_events, and every event into an AccountState as the connect sequence folds them
// (with the "[state]" trace on, so its lines are formed too). Decoding never fails as a whole,
// so any crash, sanitizer report or broken invariant below is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/dxtrade/stream/frame_decoder.hpp"
#include "core/dxtrade/stream/stream_diagnostics.hpp"
#include "core/state/account_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvdesk::dxtrade;
    // The "[state]" lines are written only with the diagnostics switch, read once per process.
    static const bool state_trace_on = ::setenv("CORVDESK_DEBUG", "1", 1) == 0;
    (void)state_trace_on;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    DecodedFrame frame = decode_frame(text);
    if (frame.tracking_id && frame.tracking_id->size() != 36) std::abort();

    // Pure: a second decode gives the same messages (contents may differ only where a missing
    // time is filled in with the current time).
    const DecodedFrame again = decode_frame(text);
    if (again.tracking_id != frame.tracking_id || again.events.size() != frame.events.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < frame.events.size(); ++i) {
        if (again.events[i].index() != frame.events[i].index()) std::abort();
    }

    corvdesk::AccountState state;
    for (StreamEvent& event : frame.events) {
        const std::string label = message_label(event);
        if (label.empty() && !std::holds_alternative<stream_event::Unknown>(event)) std::abort();
        const auto events = to_broker_events(std::move(event));
        for (const corvdesk::BrokerEvent& produced : events) {
            if (std::holds_alternative<corvdesk::event::Heartbeat>(produced)) std::abort();
        }
        for (corvdesk::BrokerEvent produced : events) state.apply_event(std::move(produced));
    }
    return 0;
}
