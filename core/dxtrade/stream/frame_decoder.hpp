// Atmosphere text frames: "|"-separated parts holding length prefixes, the tracking id and
// JSON envelopes. Decoding never fails as a whole; unreadable parts are skipped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <boost/container/small_vector.hpp>

#include "core/dxtrade/stream/message_catalogue.hpp"
#include "core/dxtrade/stream/stream_event.hpp"
#include "core/dxtrade/stream/to_broker_events.hpp"

namespace corvdesk::dxtrade {

struct DecodedFrame {
    std::optional<std::string> tracking_id;
    // In frame order; a frame nearly always holds one message, kept without an allocation.
    boost::container::small_vector<StreamEvent, 1> events;
};

DecodedFrame decode_frame(std::string_view text);

// The same, where the caller guarantees that `readable_past_end` bytes after `text.end()` may be
// read (e.g. the unused capacity of the std::string holding the frame): with at least
// json::kParsePadding of them the envelopes are parsed in place instead of being copied first.
DecodedFrame decode_frame(std::string_view text, std::size_t readable_past_end);

// A frame held in its own string: the string's unused capacity lies behind its end, so a
// received payload (read with room to spare) is parsed where it lies.
inline DecodedFrame decode_frame_in_place(const std::string& text) {
    return decode_frame(text, text.capacity() - text.size());
}

// The same for a frame handed over: the text is given up as soon as it has been parsed (a parsed
// document holds its own copies of the strings), so a snapshot frame of megabytes is not kept in
// memory beside the records read from it.
DecodedFrame decode_frame_taking(std::string text);

}  // namespace corvdesk::dxtrade
