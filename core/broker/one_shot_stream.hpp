// The one-shot stream start each connector hands over in its ConnectOutcome.
#pragma once

#include <optional>
#include <utility>

#include "core/broker/broker.hpp"

namespace corvdesk {

// A StartStream that runs `start(parts)` at most once: the parts (a connection, subscriptions)
// are taken by the first call, so a second call is refused with `already_started` instead of
// starting more threads on what is gone.
template <class Parts, class Start>
StartStream one_shot_stream_start(Parts parts, Start start, BrokerError already_started) {
    return [pending = std::optional<Parts>(std::move(parts)), start = std::move(start),
            already_started = std::move(already_started)]() mutable -> BrokerResult<EventReceiver> {
        if (!pending) return std::unexpected(already_started);
        Parts taken = std::move(*pending);
        pending.reset();
        return start(std::move(taken));
    };
}

}  // namespace corvdesk
