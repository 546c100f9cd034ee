// The simulator's TWS API side: its own listener on 127.0.0.1, one thread per connection, driven
// by the scenario's "tws" section (see README.md).
#pragma once

#include <expected>
#include <string>

#include "sim_context.hpp"
#include "tws_book.hpp"

namespace sim {

// Binds the TWS listener (port 0: any free one) and serves it on a background thread; gives the
// port to announce. With the "refuse" connect fault nothing listens: the port given is one that
// was bound and closed again, so connections to it are refused.
std::expected<unsigned short, std::string> start_tws(SimContext& ctx, tws::TwsBook& book,
                                                     unsigned short port);

}  // namespace sim
