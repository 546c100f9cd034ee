// Epoch milliseconds as UTC text, the form DXtrade times are shown in.
#pragma once

#include <cstdint>
#include <string>

namespace corvdesk {

// "%Y-%m-%dT%H:%M:%SZ" (milliseconds dropped, negative values count backwards); empty when the
// instant lies outside the years the text form can hold.
std::string utc_time_text(std::int64_t epoch_ms);

// The same form with the milliseconds as ".mmm" before the "Z" when they are not zero
// ("2024-01-15T14:30:00.250Z"): ISO 8601 without losing the instant.
std::string utc_time_text_exact(std::int64_t epoch_ms);

// The current UTC time in the first form.
std::string utc_now_text();

}  // namespace corvdesk
