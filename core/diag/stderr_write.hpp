// Writes one finished line to standard error in one system call where the platform allows, so
// that lines from several threads never interleave. Failures are ignored: there is nowhere left
// to report them.
//
// On a terminal, a status line (a countdown) may stand below the lines: each line written
// meanwhile clears it first and draws it again under itself, in the same write.
#pragma once

#include <string>
#include <string_view>

namespace corvdesk {

void write_stderr_line(std::string_view line);

bool stderr_is_terminal();

// Shows `text` (one line of plain ASCII, no line end) as the status line, replacing the one
// shown before; an empty text clears it. Meant for a terminal only: callers check
// stderr_is_terminal first.
void set_stderr_status(std::string_view text);

// The platform's write of the bytes as they are (stderr_write-unix/-win32).
void write_stderr_bytes(std::string_view bytes);

}  // namespace corvdesk
