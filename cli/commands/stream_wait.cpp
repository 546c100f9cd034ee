/*
 * Turns a connect outcome's one-shot starter into an event receiver, and empties such a receiver
 * of its backlog.
 */
#include "cli/commands/stream_wait.hpp"

#include <utility>

namespace corvdesk::cli {

std::optional<EventReceiver> start_event_stream(ConnectOutcome& outcome, CommandIo& io) {
    StartStream start = std::move(outcome.start_stream);
    // A moved-from function object has an unspecified state, so it is nulled explicitly; a second
    // call then finds it empty and gets the error below.
    outcome.start_stream = nullptr;
    if (!start) {
        io.err << "Failed to start WS stream: the event stream was already started\n";
        return std::nullopt;
    }
    BrokerResult<EventReceiver> started = start();
    if (!started) {
        io.err << "Failed to start WS stream: " << started.error().to_string() << '\n';
        return std::nullopt;
    }
    return std::move(*started);
}

void drain_waiting(EventReceiver& events, const std::function<void(const BrokerEvent&)>& seen) {
    for (;;) {
        // Events that arrive during the loop are taken too; it stops at the first empty receive.
        auto next = events.try_receive();
        if (!next) return;
        if (seen) seen(*next);
    }
}

}  // namespace corvdesk::cli
