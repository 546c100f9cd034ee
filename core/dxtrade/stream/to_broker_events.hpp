// From a decoded stream message to the events the account state and commands consume.
#pragma once

#include <vector>

#include "core/dxtrade/stream/stream_event.hpp"
#include "core/events/broker_event.hpp"

namespace corvdesk::dxtrade {

// Possibly empty (Unknown, ladders of other models, empty quote lists).
std::vector<BrokerEvent> to_broker_events(StreamEvent event);

}  // namespace corvdesk::dxtrade
