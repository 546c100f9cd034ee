// The one writer of timestamped diagnostic lines, and the process-wide diagnostics switch.
#pragma once

#include <string_view>

namespace corvdesk {

// Writes "[YYYY-MM-DD HH:MM:SS.mmm] message\n" (local time) to standard error in one write;
// nothing in quiet mode (core/diag/quiet.hpp). The message goes through stderr_text first
// (secrets masked, control characters escaped).
void diag_log(std::string_view message);

// Writes "message\n" to standard error in one write (the direct, untimestamped lines), after
// stderr_text like every line on standard error.
void direct_line(std::string_view message);

// True when CORVDESK_DEBUG is set (even empty); computed once per process.
bool diagnostics_enabled();

}  // namespace corvdesk
