// Writes one finished line to standard error in one system call where the platform allows, so
// that lines from several threads never interleave. Failures are ignored: there is nowhere left
// to report them.
#pragma once

#include <string_view>

namespace corvdesk {

void write_stderr_line(std::string_view line);

}  // namespace corvdesk
