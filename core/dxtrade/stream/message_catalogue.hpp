// What each stream message type's body is read as, and what it becomes.
#pragma once

#include <string_view>

#include "core/dxtrade/stream/stream_event.hpp"
#include "core/json/json_document.hpp"

namespace corvdesk::dxtrade {

// One Atmosphere JSON envelope: views into the parsed part, valid while its document lives.
struct WsEnvelope {
    std::string_view type;
    json::Value account_id;  // null when absent
    json::Value body;        // null when absent
};

// Exactly one event; `Unknown` whenever the type is not known or its body does not read.
// A MESSAGE body with order rejections also writes one line per rejection on standard error.
StreamEvent decode_message(const WsEnvelope& envelope);
// The same, built in `out` (whatever it held before), where the caller keeps it.
void decode_message_into(const WsEnvelope& envelope, StreamEvent& out);

}  // namespace corvdesk::dxtrade
