// From a decoded stream message to the events the account state and commands consume.
#pragma once

#include <boost/container/small_vector.hpp>

#include "core/dxtrade/stream/stream_event.hpp"
#include "core/events/broker_event.hpp"

namespace corvdesk::dxtrade {

// Nearly every message gives one event (a quote or trade frame names one symbol), kept without
// an allocation of its own.
using BrokerEvents = boost::container::small_vector<BrokerEvent, 1>;

// Possibly empty (Unknown, ladders of other models, empty quote lists).
BrokerEvents to_broker_events(StreamEvent event);

}  // namespace corvdesk::dxtrade
