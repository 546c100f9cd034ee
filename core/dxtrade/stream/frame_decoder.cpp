#include "core/dxtrade/stream/frame_decoder.hpp"

namespace corvdesk::dxtrade {

DecodedFrame decode_frame(std::string_view) {
    return {};
}

StreamEvent decode_message(const WsEnvelope& envelope) {
    return stream_event::Unknown{envelope.type, envelope.body};
}

std::vector<BrokerEvent> to_broker_events(StreamEvent) {
    return {};
}

}  // namespace corvdesk::dxtrade
