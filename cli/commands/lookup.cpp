// lookup: the broker's first search match and the instrument's trading details per symbol,
// including the easy-/hard-to-borrow status. Failures of one symbol do not stop the others.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/commands.hpp"
#include "core/diag/terminal_text.hpp"
#include "core/model/borrow_fields.hpp"
#include "core/util/format.hpp"

namespace corvdesk::cli {
namespace {

// Brokers spell the borrow flag differently; the first key present wins.
constexpr std::array<std::string_view, 3> kBorrowKeys = {"EASY_TO_BORROW", "easyToBorrow",
                                                         "easy_to_borrow"};

// Looks in two places, in order: the broker's own flag under one of kBorrowKeys, then the status
// field a connector may have set. With neither present the line shows "--". Values are compared
// exactly, so "true" gives ETB while "TRUE" is shown as "TRUE (raw)".
std::string borrow_line(const Instrument& instrument) {
    constexpr std::string_view kLabel = "Borrow:      ";
    if (!instrument.additional_fields) return std::string(kLabel) + "--";
    const auto& fields = *instrument.additional_fields;
    for (std::string_view key : kBorrowKeys) {
        auto found = fields.find(std::string(key));
        if (found == fields.end()) continue;
        const std::string& value = found->second;
        if (value == "true" || value == "1" || value == "Y") {
            return std::string(kLabel) + "ETB (Easy to Borrow)";
        }
        if (value == "false" || value == "0" || value == "N") {
            return std::string(kLabel) + "HTB (Hard to Borrow)";
        }
        // The first key found settles the answer even when its value is not recognised; later keys
        // and the connector's status are not consulted.
        return std::string(kLabel) + one_line(value) + " (raw)";
    }
    // A connector that learns the status from the broker leaves it in fields of its own.
    if (auto status = fields.find(borrow_field::kStatus); status != fields.end()) {
        if (status->second == borrow_field::kEasyToBorrow) {
            return std::string(kLabel) + "ETB (Easy to Borrow)";
        }
        if (status->second == borrow_field::kHardToBorrow) {
            return std::string(kLabel) + "HTB (Hard to Borrow)";
        }
        if (status->second == borrow_field::kNotShortable) {
            return std::string(kLabel) + "Not shortable";
        }
        return std::string(kLabel) + one_line(status->second) + " (raw)";
    }
    return std::string(kLabel) + "--";
}

// Returns null when the instrument has no additional fields or lacks this one. The pointer refers
// into `instrument`, so it must not be used after that object is gone or its fields have changed.
const std::string* additional_field(const Instrument& instrument, std::string_view name) {
    if (!instrument.additional_fields) return nullptr;
    auto found = instrument.additional_fields->find(name);
    return found == instrument.additional_fields->end() ? nullptr : &found->second;
}

// The title falls back to the query when the match has no name. Other details that are absent get
// no line at all.
void print_match(const SymbolSearchHit& hit, const std::string& query, CommandIo& io) {
    io.out << "=== " << one_line(hit.name.value_or(query)) << " ===\n";
    if (hit.description) io.out << "Description: " << one_line(*hit.description) << '\n';
    if (hit.instrument_type) io.out << "Type:        " << one_line(*hit.instrument_type) << '\n';
    if (hit.exchange) io.out << "Exchange:    " << one_line(*hit.exchange) << '\n';
}

void print_instrument(const Instrument& instrument, const std::string& query, CommandIo& io) {
    io.out << borrow_line(instrument) << '\n';
    if (const std::string* shares = additional_field(instrument, borrow_field::kShortableShares)) {
        io.out << "Shortable:   " << one_line(*shares) << " shares\n";
    }
    if (const std::string* why = additional_field(instrument, borrow_field::kUnknownReason)) {
        // Flushed before the error stream is written, so that on a shared terminal the message
        // appears after the lines it belongs to.
        io.out.flush();
        io.err << "Borrow status unknown for '" << query << "': " << one_line(*why) << '\n';
    }
    if (instrument.quantity_increment) {
        io.out << "Qty Incr:    " << plain_float(*instrument.quantity_increment) << '\n';
    }
    if (instrument.price_increment) {
        io.out << "Price Incr:  " << plain_float(*instrument.price_increment) << '\n';
    }
    if (instrument.multiplier) {
        io.out << "Multiplier:  " << plain_float(*instrument.multiplier) << '\n';
    }
    if (instrument.open) io.out << "Market Open: " << (*instrument.open ? "Yes" : "No") << '\n';
}

// Makes two broker calls, the search and then the instrument details, both with the upper-cased
// query: "aapl" is sent as "AAPL" each time. Each failure is reported here and ends only this
// symbol, so the caller's loop needs no error handling.
void look_up_one(Broker& broker, const std::string& typed, CommandIo& io) {
    const std::string query = to_upper_unicode(typed);
    auto hits = broker.search_symbol(query);
    if (!hits) {
        io.err << "Symbol search failed for '" << query << "': " << hits.error().to_string()
               << '\n';
        return;
    }
    if (hits->empty()) {
        io.err << "No results for '" << query << "'\n";
        return;
    }
    // Printed before the second call, so the match is still shown when the instrument details
    // cannot be fetched.
    print_match(hits->front(), query, io);

    auto instrument = broker.get_instrument_info(query);
    if (!instrument) {
        io.out.flush();
        io.err << "Instrument info failed for '" << query << "': " << instrument.error().to_string()
               << '\n';
        return;
    }
    print_instrument(*instrument, query, io);
}

}  // namespace

// The status is 0 even if every symbol failed; failures show only on io.err. The blank line goes
// between symbols, not before the first.
int run_lookup(ConnectOutcome& outcome, const std::vector<std::string>& symbols, CommandIo& io) {
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        if (i > 0) io.out << '\n';
        look_up_one(*outcome.broker, symbols[i], io);
    }
    io.out.flush();
    return 0;
}

}  // namespace corvdesk::cli
