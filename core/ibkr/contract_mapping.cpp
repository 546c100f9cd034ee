/*
 * Converts TWS contract answers into search hits and instruments. Both conversions share the
 * security type table and the rule that empty text becomes an absent value for descriptions.
 * Numbers from TWS are checked before use, so an instrument leaves its price increment or
 * multiplier unset instead of carrying a meaningless one.
 */
#include "core/ibkr/contract_mapping.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "core/util/number_text.hpp"

namespace corvdesk::ibkr {
namespace {

// Keep the size equal to the number of rows: a larger one would add empty pairs, and an empty code
// would then match one and give an empty word.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kSecurityTypes = {{
    {"STK", "Stock"},
    {"OPT", "Option"},
    {"FUT", "Future"},
    {"IND", "Index"},
    {"FOP", "FuturesOption"},
    {"CASH", "ForexPair"},
    {"BAG", "Spread"},
    {"WAR", "Warrant"},
    {"BOND", "Bond"},
    {"CMDTY", "Commodity"},
    {"NEWS", "News"},
    {"FUND", "MutualFund"},
    {"CRYPTO", "Crypto"},
    {"CFD", "CFD"},
}};

std::optional<std::string> unless_empty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// "20240102:0930-20240102:1600;20240103:CLOSED" -> "20240102:0930-20240102:1600; 20240103:CLOSED"
std::optional<std::string> joined_trading_hours(std::string_view hours) {
    std::string joined;
    while (!hours.empty()) {
        const std::size_t cut = hours.find(';');
        const std::string_view entry = hours.substr(0, cut);
        // Empty entries are dropped, so "a;;b;" gives "a; b" with no stray separators.
        if (!entry.empty()) {
            if (!joined.empty()) joined += "; ";
            joined += entry;
        }
        // The last entry has no separator after it. Without this break, npos + 1 would wrap to 0,
        // nothing would be removed and the loop would not end.
        if (cut == std::string_view::npos) break;
        hours.remove_prefix(cut + 1);
    }
    return unless_empty(joined);
}

}  // namespace

std::string security_type_word(const std::string& code) {
    for (const auto& [known, word] : kSecurityTypes) {
        if (code == known) return std::string(word);
    }
    return "Other(\"" + code + "\")";
}

SymbolSearchHit search_hit(const tws::ContractDescription& match) {
    SymbolSearchHit hit;
    hit.id = std::to_string(match.contract.con_id);
    hit.name = match.contract.symbol;
    hit.description = unless_empty(match.description);
    hit.instrument_type = security_type_word(match.contract.sec_type);
    hit.exchange = match.contract.primary_exchange;
    return hit;
}

Instrument instrument_from_details(const tws::ContractDetails& details) {
    const tws::Contract& contract = details.contract;
    Instrument instrument;
    instrument.id = std::to_string(contract.con_id);
    instrument.symbol = contract.symbol;
    // The contract itself carries no description here; the long name is the one TWS gives.
    instrument.description = unless_empty(details.long_name);
    instrument.instrument_type = security_type_word(contract.sec_type);
    instrument.currency = contract.currency;
    // An empty optional compares less than any number, so this one test rejects an absent, a zero
    // and a negative tick.
    if (const auto tick = tws::present_value(details.min_tick); tick > 0.0) {
        instrument.price_increment = tick;
    }
    // The multiplier arrives as text: "100" gives 100.0, while empty or non-numeric text leaves it
    // unset.
    const auto multiplier = parse_float(contract.multiplier);
    instrument.multiplier = multiplier ? tws::present_value(*multiplier) : std::nullopt;
    instrument.trading_hours = joined_trading_hours(details.trading_hours);
    return instrument;
}

}  // namespace corvdesk::ibkr
