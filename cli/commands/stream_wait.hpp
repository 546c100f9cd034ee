// What the commands that listen on the event stream share: starting it once, and discarding
// what was already waiting before they send their request.
#pragma once

#include <functional>
#include <optional>

#include "cli/commands/command_io.hpp"
#include "core/broker/broker.hpp"

namespace corvdesk::cli {

// Calls the outcome's one-shot start_stream. On failure writes "Failed to start WS stream: {}"
// to io.err and gives nothing.
std::optional<EventReceiver> start_event_stream(ConnectOutcome& outcome, CommandIo& io);

// Takes every event already waiting without blocking; each is shown to `seen` (if given) and
// then dropped.
void drain_waiting(EventReceiver& events,
                   const std::function<void(const BrokerEvent&)>& seen = nullptr);

}  // namespace corvdesk::cli
