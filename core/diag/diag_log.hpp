// The one writer of timestamped diagnostic lines, and the process-wide diagnostics switch.
#pragma once

#include <string_view>

namespace corvdesk {

// Writes "[YYYY-MM-DD HH:MM:SS.mmm] message\n" (local time) to standard error in one write;
// nothing in quiet mode (core/diag/quiet.hpp). The message goes through stderr_text first
// (secrets masked, control characters escaped).
void trace_unless_quiet(std::string_view message);

// Writes "message\n" to standard error in one write, in quiet mode too: the untimestamped lines
// a person acts on (errors, warnings, refusals). After stderr_text like every line on standard
// error.
void always_line(std::string_view message);

// True when CORVDESK_DEBUG is set (even empty); computed once per process.
bool diagnostics_enabled();

}  // namespace corvdesk
