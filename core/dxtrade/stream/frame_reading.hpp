// The read loop the connecting thread runs over an open stream (the initial collection and the
// drain after an account switch), and the folding of one text frame into an AccountState.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "core/dxtrade/stream/frame_decoder.hpp"
#include "core/dxtrade/stream/stream_connection.hpp"
#include "core/state/account_state.hpp"

namespace corvdesk::dxtrade {

// How a read_text_frames run ended. `cause` names a Close or read error for a warning line.
struct FramesEnd {
    enum class Kind { Deadline, Closed, ReadFailed } kind = Kind::Deadline;
    std::string cause;
};

// Reads until `deadline()` has passed, a Close or a read error, handing every text frame to
// `on_text`, which may take the text over. `deadline` is asked again after each frame, so the
// handler may move it. No read
// waits past the deadline in force or longer than `max_read_timeout`.
FramesEnd read_text_frames(StreamConnection& connection,
                           const std::function<std::chrono::steady_clock::time_point()>& deadline,
                           std::chrono::milliseconds max_read_timeout,
                           const std::function<void(std::string&)>& on_text);

// Applies every event of `frame` to `state`, in order.
void apply_frame_events(DecodedFrame& frame, AccountState& state);

}  // namespace corvdesk::dxtrade
