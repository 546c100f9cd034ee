// The shortable ticks of a market data request to the borrow status an instrument carries.
#pragma once

#include <chrono>
#include <string_view>

#include "core/ibkr/tws/tws_client.hpp"
#include "core/model/records.hpp"

namespace corvdesk::ibkr {

// Tick 46 is a level, compared with thresholds: above 2.5 easy to borrow, above 1.5 hard to
// borrow (a locate is needed), else not shortable. One of the borrow_field status words.
std::string_view borrow_status_word(double shortable_level);

// Adds what the request learned to the instrument's additional fields: the status and the
// shares when their ticks came, else the reason the status is unknown. `wait` is the time the
// request was given, for that reason.
void add_borrow_fields(Instrument& instrument, const tws::TwsResult<tws::ShortableTicks>& learned,
                       std::chrono::milliseconds wait);

}  // namespace corvdesk::ibkr
