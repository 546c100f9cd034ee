// Opt-in timing marks for the end-to-end benchmark: with CORVDESK_TIMING set, `mark_phase` writes
// "[timing] NAME EPOCH_MICROSECONDS" to standard error, so a script that noted the wall clock
// before starting the program can tell where a run's milliseconds went. Without the variable it
// writes nothing and costs one look at the environment per process.
#pragma once

#include <string_view>

namespace corvdesk {

void mark_phase(std::string_view name);

}  // namespace corvdesk
