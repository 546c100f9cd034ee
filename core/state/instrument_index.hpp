// Where each known instrument's symbol sits in AccountState::instruments, kept between
// INSTRUMENTS events so that a merge looks each instrument up instead of indexing every known
// one again. The list is a public field and may be changed directly, so a merge first checks
// that the list still holds the symbols the index was built from, in their order (one compare
// per entry, nothing allocated), and rebuilds the index when it does not.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/model/records.hpp"

namespace corvdesk {

class InstrumentIndex {
  public:
    // Brings the index up to date with `instruments`; call before a merge.
    void sync(const std::vector<Instrument>& instruments);

    // Where `symbol` sits (the first entry of it; an absent symbol is a key of its own), or
    // nothing. Valid while the list is changed only through `append` and by replacing entries
    // with ones of the same symbol.
    std::optional<std::size_t> find(const std::optional<std::string>& symbol) const;

    // Appends `instrument` to `instruments` and notes where it went.
    void append(std::vector<Instrument>& instruments, Instrument instrument);

  private:
    void note(const std::optional<std::string>& symbol, std::size_t position);

    std::unordered_map<std::string, std::size_t> by_symbol_;
    std::optional<std::size_t> without_symbol_;
    std::vector<std::optional<std::string>> indexed_;  // the symbols indexed, in list order
};

}  // namespace corvdesk
