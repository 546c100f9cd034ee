/*
 * Assembles lines from read_stdin_byte, whose result has two layers: an error for a failed read,
 * and an empty optional for the end of input. The hidden variant runs the same reader while an
 * EchoOff lives.
 */
#include "cli/terminal_input.hpp"

#include "cli/terminal_input_platform.hpp"
#include "core/diag/stderr_write.hpp"

namespace corvdesk::cli {

std::expected<std::string, std::string> read_stdin_line() {
    std::string line;
    line.reserve(kMaxInputLine);  // never reallocated: no partial copy is left behind
    for (;;) {
        const auto next = read_stdin_byte();
        if (!next) {
            wipe(line);
            return std::unexpected(next.error());
        }
        if (!*next) {
            if (line.empty()) return std::unexpected(std::string("end of input"));
            break;
        }
        const char c = **next;
        if (c == '\n') break;
        // Tested after the line feed, so exactly 4096 bytes pass and one more is refused; a
        // carriage return counts.
        if (line.size() == kMaxInputLine) {
            wipe(line);
            return std::unexpected("a line longer than " + std::to_string(kMaxInputLine) +
                                   " bytes");
        }
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::expected<std::string, std::string> read_hidden_line(std::string_view prompt) {
    std::expected<std::string, std::string> line;
    {
        // The block ends this object's life before the line end is written, also after a failed
        // read.
        EchoOff echo_off;
        write_stderr_line(prompt);
        line = read_stdin_line();
    }
    write_stderr_line("\n");
    return line;
}

}  // namespace corvdesk::cli
