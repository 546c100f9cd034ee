/*
 * Builds the JSON bodies of the market-data subscriptions and sends them as PUT requests through
 * the session. The public subscribe functions pair a path with a body builder, and one helper
 * sends them all and drops the result. Callers therefore get no sign of failure.
 */
#include "core/dxtrade/rest/market_data.hpp"

#include <nlohmann/json.hpp>

namespace corvdesk::dxtrade {

namespace {

using Json = nlohmann::json;

// Serialization throws on invalid UTF-8; catching it here keeps the exception from reaching the
// subscribing caller.
std::string dump(const Json& body) {
    try {
        return body.dump();
    } catch (const Json::exception&) {
        return {};  // only a symbol with broken UTF-8 could get here
    }
}

Json symbol_array(const SymbolList& symbols) {
    // Starting from an explicit array makes an empty list serialize as [] and not as null.
    Json array = Json::array();
    for (const auto& symbol : symbols) array.push_back(symbol);
    return array;
}

// Each symbol yields two entries, one per model filter, so two symbols give four entries, grouped
// by symbol.
Json depth_entries(const SymbolList& symbols) {
    Json array = Json::array();
    for (const auto& symbol : symbols) {
        array.push_back({{"modelFilter", "ORDER"}, {"symbol", symbol}});
        array.push_back({{"modelFilter", "COMPOSITE_REGIONAL"}, {"symbol", symbol}});
    }
    return array;
}

void put(const Session& session, std::string_view path, const std::string& body) {
    // The outcome is deliberately ignored: the wire trace is its only record.
    (void)send_request(session, "PUT", session.base_url + std::string(path), body);
}

}  // namespace

std::string instrument_details_body(const SymbolList& symbols) {
    return dump({{"instruments", symbol_array(symbols)}});
}

std::string quotes_body(const SymbolList& symbols) {
    // The removal list is always empty here, so this body can only add quotes; the depth and
    // time-and-sales bodies can also remove.
    return dump({{"symbolsToAdd", symbol_array(symbols)}, {"symbolsToRemove", Json::array()}});
}

std::string depth_body(const SymbolList& add, const SymbolList& remove) {
    return dump({{"symbolsToAdd", depth_entries(add)}, {"symbolsToRemove", depth_entries(remove)}});
}

std::string time_and_sales_body(const SymbolList& add, const SymbolList& remove) {
    return dump({{"symbolsToAdd", symbol_array(add)}, {"symbolsToRemove", symbol_array(remove)}});
}

// Sends two requests one after the other. The second goes out even if the first failed, because
// the helper discards the outcome.
void subscribe_quotes(const Session& session, const SymbolList& symbols) {
    put(session, "/api/instruments/subscribeInstrumentSymbols", instrument_details_body(symbols));
    put(session, "/api/marketdata", quotes_body(symbols));
}

// Additions and removals travel in one request, and either list may be empty.
void subscribe_depth(const Session& session, const SymbolList& add, const SymbolList& remove) {
    put(session, "/api/marketdepth", depth_body(add, remove));
}

void subscribe_time_and_sales(const Session& session, const SymbolList& add,
                              const SymbolList& remove) {
    put(session, "/api/timeandsale", time_and_sales_body(add, remove));
}

}  // namespace corvdesk::dxtrade
