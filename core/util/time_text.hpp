// Epoch milliseconds as UTC text, the form DXtrade times are shown in.
#pragma once

#include <cstdint>
#include <string>

namespace corvdesk {

// "%Y-%m-%dT%H:%M:%SZ" (milliseconds dropped, negative values count backwards); empty when the
// instant lies outside the years the text form can hold.
std::string utc_time_text(std::int64_t epoch_ms);

// The current UTC time in the same form.
std::string utc_now_text();

}  // namespace corvdesk
