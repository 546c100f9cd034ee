// What every line on standard error goes through before it is written, whoever writes it (the
// direct lines, trace_unless_quiet, the front end's messages): the session's secrets masked with
// the one placeholder, then control characters escaped, so neither a secret echoed by a server nor
// an escape sequence in server text reaches the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvdesk {

// Shorter values are left alone: masking them would mangle ordinary words in every line.
inline constexpr std::size_t kShortestMaskedSecret = 4;

// From now on, `secret` (as it is, as it reads inside a JSON string and escaped) is masked on every
// line written to standard error. Safe to call from any thread.
void mask_on_stderr(std::string_view secret);

// The line as it is written: secrets masked, control characters (line feeds too) escaped.
std::string stderr_text(std::string_view line);

}  // namespace corvdesk
