/*
 * Keeps a map from symbol to list position in step with the instruments. A merge calls sync once,
 * then find and append for its entries; rebuilding and appending both go through note, so repeats
 * and absent symbols are treated alike.
 */
#include "core/state/instrument_index.hpp"

#include <algorithm>
#include <utility>

namespace corvdesk {

void InstrumentIndex::sync(const std::vector<Instrument>& instruments) {
    if (std::ranges::equal(indexed_, instruments, {}, {}, &Instrument::symbol)) return;
    by_symbol_.clear();
    without_symbol_.reset();
    indexed_.clear();
    by_symbol_.reserve(instruments.size());
    indexed_.reserve(instruments.size());
    for (std::size_t i = 0; i < instruments.size(); ++i) note(instruments[i].symbol, i);
}

std::optional<std::size_t> InstrumentIndex::find(const std::optional<std::string>& symbol) const {
    if (!symbol) return without_symbol_;
    const auto found = by_symbol_.find(*symbol);
    if (found == by_symbol_.end()) return std::nullopt;
    return found->second;
}

void InstrumentIndex::append(std::vector<Instrument>& instruments, Instrument instrument) {
    // Noted before the push, while the size is still the new entry's position and the symbol has
    // not been moved away.
    note(instrument.symbol, instruments.size());
    instruments.push_back(std::move(instrument));
}

// The first entry of a symbol stays the one found, as a scan from the front would.
void InstrumentIndex::note(const std::optional<std::string>& symbol, std::size_t position) {
    // Recorded for repeats too, since sync compares entry by entry.
    indexed_.push_back(symbol);
    if (!symbol) {
        if (!without_symbol_) without_symbol_ = position;
        return;
    }
    by_symbol_.try_emplace(*symbol, position);
}

}  // namespace corvdesk
