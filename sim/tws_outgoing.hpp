// What the simulated TWS sends on a connection: timed bytes, and a request's answer before it
// becomes bytes.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace sim::tws {

// Bytes to send after a delay; `guard` names a subscription that must still be active then,
// and `on_send` (when set) runs as the bytes go out.
struct Outgoing {
    enum class After { Nothing, Close, Reset };
    std::chrono::milliseconds delay{0};
    std::string bytes;
    After after = After::Nothing;
    std::string guard;
    std::function<void()> on_send;
};

inline Outgoing outgoing(std::chrono::milliseconds delay, std::string bytes,
                         Outgoing::After after = Outgoing::After::Nothing, std::string guard = {}) {
    Outgoing out;
    out.delay = delay;
    out.bytes = std::move(bytes);
    out.after = after;
    out.guard = std::move(guard);
    return out;
}

// A request's normal answer: messages sent at once (as field lists, so faults can cut them)
// and pushes for later.
struct Answer {
    std::vector<std::vector<std::string>> now;
    std::vector<Outgoing> later;
    Outgoing::After after = Outgoing::After::Nothing;
};

}  // namespace sim::tws
