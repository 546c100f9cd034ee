// The instrument's additional fields in which a connector that learns the borrow status from
// the broker (rather than from instrument data) leaves it for the reports to read.
#pragma once

#include <string_view>

namespace corvdesk::borrow_field {

// "ETB", "HTB" or "NOT_SHORTABLE".
inline constexpr std::string_view kStatus = "BORROW_STATUS";
inline constexpr std::string_view kEasyToBorrow = "ETB";
inline constexpr std::string_view kHardToBorrow = "HTB";
inline constexpr std::string_view kNotShortable = "NOT_SHORTABLE";
// The shares available to borrow, as a plain number ("104796567").
inline constexpr std::string_view kShortableShares = "SHORTABLE_SHARES";
// Why the status is not known (no answer in time, market data refused).
inline constexpr std::string_view kUnknownReason = "BORROW_UNKNOWN";

}  // namespace corvdesk::borrow_field
