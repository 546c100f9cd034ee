// Shared shortcuts for the stream decoding tests.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/dxtrade/stream/frame_decoder.hpp"

namespace corvdesk::dxtrade::testing {

// The single event of a frame made of one envelope.
inline StreamEvent decode_one(std::string_view envelope) {
    // Meant for input that holds exactly one envelope. With more than one the check below fails,
    // and the first event is still returned.
    auto frame = decode_frame(envelope);
    EXPECT_EQ(frame.events.size(), 1u) << envelope;
    if (frame.events.empty()) return stream_event::Unknown{"<no event>", {}};
    return std::move(frame.events.front());
}

// body and account are pasted in as raw JSON, so a string account needs its own quotes, as in
// "\"A1\"". type is quoted here but not escaped.
inline std::string envelope(std::string_view type, std::string_view body,
                            std::string_view account = "null") {
    return "{\"type\":\"" + std::string(type) + "\",\"accountId\":" + std::string(account) +
           ",\"body\":" + std::string(body) + "}";
}

template <class T>
const T& as(const StreamEvent& event) {
    // Gives a mismatch something to refer to after the failure is recorded. On a match the
    // reference points into event and is valid just as long as event is.
    static const T empty{};
    const T* value = std::get_if<T>(&event);
    EXPECT_NE(value, nullptr) << "variant index " << event.index();
    return value ? *value : empty;
}

}  // namespace corvdesk::dxtrade::testing
