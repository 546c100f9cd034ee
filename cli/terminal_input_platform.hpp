// The platform half of terminal_input (terminal_input-unix.cpp / -win32.cpp): one byte of
// standard input, and the terminal's echo switched off around a read.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace corvdesk::cli {

// The next byte of standard input; nullopt at the end of the input, or the system's reason for
// a failed read.
std::expected<std::optional<char>, std::string> read_stdin_byte();

// The terminal's echo is off while this lives, and back when it goes (also when the program is
// interrupted or stopped meanwhile).
class EchoOff {
  public:
    EchoOff();
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    struct Saved;  // what each platform puts back
    std::unique_ptr<Saved> saved_;
};

}  // namespace corvdesk::cli
