// TWS contract answers to what lookup shows: the security type word, a search hit per matching
// contract, and the instrument from contract details.
#pragma once

#include <string>

#include "core/broker/broker.hpp"
#include "core/ibkr/tws/messages.hpp"
#include "core/model/records.hpp"

namespace corvdesk::ibkr {

// "STK" -> "Stock", "CASH" -> "ForexPair", ...; an unknown code -> Other("IOPT").
std::string security_type_word(const std::string& code);

// The hit's exchange is the contract's primary exchange (the listing exchange).
SymbolSearchHit search_hit(const tws::ContractDescription& match);

// No borrow status: IBKR instruments carry no additional fields.
Instrument instrument_from_details(const tws::ContractDetails& details);

}  // namespace corvdesk::ibkr
