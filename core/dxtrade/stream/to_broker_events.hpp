// From a decoded stream message to the events the account state and commands consume.
#pragma once

#include "core/dxtrade/stream/stream_event.hpp"
#include "core/events/broker_event.hpp"
#include "core/util/small_list.hpp"

namespace corvdesk::dxtrade {

// Nearly every message gives one event (a quote or trade frame names one symbol), kept without
// an allocation of its own.
using BrokerEvents = SmallList<BrokerEvent, 1>;

// Possibly empty (Unknown, ladders of other models, empty quote lists).
BrokerEvents to_broker_events(StreamEvent event);

}  // namespace corvdesk::dxtrade
