// Standard input as the login reads it: whether it is a terminal, and one line at a time, with
// or without the terminal's echo. Bytes are read one by one, so nothing after the line is taken
// from the input and no buffer holds a secret beyond the line itself.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace corvdesk::cli {

// A longer line is refused rather than read into an ever larger buffer.
inline constexpr std::size_t kMaxInputLine = 4096;

bool stdin_is_terminal();

// One line without its line end (LF, or CR LF). The last line may lack its line feed. The error
// is the reason for the user: "end of input", a line too long, or the system's read error.
std::expected<std::string, std::string> read_stdin_line();

// Shows `prompt` on standard error and reads the answer from the terminal with its echo turned
// off; the echo goes off before the prompt shows, so nothing typed after it is echoed (or lost),
// and it is back when this returns, also when the program is interrupted or stopped meanwhile.
// The line of the prompt is ended afterwards, since the user's Enter is not echoed.
std::expected<std::string, std::string> read_hidden_line(std::string_view prompt);

// Overwrites the text's bytes before it goes, so a secret does not linger in freed memory.
void wipe(std::string& text);

}  // namespace corvdesk::cli
