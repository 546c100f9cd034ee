// Quiet mode: one process-wide switch that leaves on standard error only what a person acts on
// (errors, warnings, refusals, hints, what a command waits for). The timestamped trace and the
// narration of connect steps are dropped; everything on standard output stays as it is.
#pragma once

#include <string_view>

namespace corvdesk {

// Set once by the front end before it connects; read from any thread.
void set_quiet(bool quiet);
bool quiet_enabled();

// A direct line that only narrates progress ("[connect] Account switch: ...", "[ibkr] connecting
// to ..."): written like `always_line`, but not in quiet mode. Warnings and errors keep using
// `always_line`.
void narrate_unless_quiet(std::string_view message);

}  // namespace corvdesk
