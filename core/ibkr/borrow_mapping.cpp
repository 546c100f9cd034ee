/*
 * Writes the outcome of a shortable-tick request into an instrument's additional fields. The
 * existing fields are copied out, a status or the reason for its absence is appended, then the
 * share count if it came, and the whole set is rebuilt and stored back.
 */
#include "core/ibkr/borrow_mapping.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "core/model/borrow_fields.hpp"
#include "core/util/format.hpp"

namespace corvdesk::ibkr {
namespace {

// Expects a result without a level: a successful one is worded as a timeout, an error by whether
// it has a TWS code.
std::string unknown_reason(const tws::TwsResult<tws::ShortableTicks>& learned,
                           std::chrono::milliseconds wait) {
    if (learned) return "TWS sent no shortable tick within " + wait_text(wait, " ");
    if (learned.error().code) {
        return fmt::format("TWS refused the market data (error {}): {}", *learned.error().code,
                           learned.error().text);
    }
    return "the market data request failed: " + learned.error().text;
}

}  // namespace

std::string_view borrow_status_word(double shortable_level) {
    // Both bounds are strict: 2.5 itself is hard to borrow and 1.5 is not shortable. NaN fails
    // both tests and also ends as not shortable.
    if (shortable_level > 2.5) return borrow_field::kEasyToBorrow;
    if (shortable_level > 1.5) return borrow_field::kHardToBorrow;
    return borrow_field::kNotShortable;
}

void add_borrow_fields(Instrument& instrument, const tws::TwsResult<tws::ShortableTicks>& learned,
                       std::chrono::milliseconds wait) {
    std::vector<TextFields::value_type> fields;
    if (instrument.additional_fields) {
        fields.assign(instrument.additional_fields->begin(), instrument.additional_fields->end());
    }
    if (learned && learned->level) {
        fields.emplace_back(borrow_field::kStatus, borrow_status_word(*learned->level));
    } else {
        fields.emplace_back(borrow_field::kUnknownReason, unknown_reason(learned, wait));
    }
    // Judged apart from the level, so an instrument can carry a share count next to an unknown
    // reason.
    if (learned && learned->shares) {
        fields.emplace_back(borrow_field::kShortableShares, plain_float(*learned->shares));
    }
    instrument.additional_fields = TextFields::from_unsorted(std::move(fields));
}

}  // namespace corvdesk::ibkr
