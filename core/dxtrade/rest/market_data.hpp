// Market-data subscriptions: REST calls that tell the back end what to push on the stream.
// Fire-and-forget: the outcome shows only in the wire trace.
#pragma once

#include <string>
#include <vector>

#include "core/dxtrade/http/session.hpp"

namespace corvdesk::dxtrade {

using SymbolList = std::vector<std::string>;

// The request bodies (compact, keys ascending), exposed for their own checks.
std::string instrument_details_body(const SymbolList& symbols);
std::string quotes_body(const SymbolList& symbols);
std::string depth_body(const SymbolList& add, const SymbolList& remove);
std::string time_and_sales_body(const SymbolList& add, const SymbolList& remove);

// Instrument details, then quotes, for the same symbols.
void subscribe_quotes(const Session& session, const SymbolList& symbols);
void subscribe_depth(const Session& session, const SymbolList& add, const SymbolList& remove);
void subscribe_time_and_sales(const Session& session, const SymbolList& add,
                              const SymbolList& remove);

}  // namespace corvdesk::dxtrade
