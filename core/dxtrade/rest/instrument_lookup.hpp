// Symbol search (the suggest endpoint) and instrument details.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/broker/broker.hpp"
#include "core/dxtrade/http/session.hpp"

namespace corvdesk::dxtrade {

// Reads the suggest reply: {"root":{"suggests":[...]}}; a missing "root" or "suggests" is an
// empty list. The error is a description of what did not fit.
std::expected<std::vector<SymbolSearchHit>, std::string> read_suggest_reply(std::string_view body);

BrokerResult<std::vector<SymbolSearchHit>> search_symbol(const Session& session,
                                                         std::string_view text);

BrokerResult<Instrument> get_instrument_info(const Session& session, std::string_view symbol);

}  // namespace corvdesk::dxtrade
