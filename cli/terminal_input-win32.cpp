#include <windows.h>

#include "cli/terminal_input.hpp"
#include "core/diag/stderr_write.hpp"

namespace corvdesk::cli {
namespace {

HANDLE input_handle() {
    return ::GetStdHandle(STD_INPUT_HANDLE);
}

// The console's echo is a mode of the input handle; it is put back when this goes.
class EchoOff {
  public:
    EchoOff() {
        if (!::GetConsoleMode(input_handle(), &saved_)) return;
        active_ = ::SetConsoleMode(input_handle(), saved_ & ~ENABLE_ECHO_INPUT) != 0;
    }
    ~EchoOff() {
        if (active_) ::SetConsoleMode(input_handle(), saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    DWORD saved_ = 0;
    bool active_ = false;
};

}  // namespace

bool stdin_is_terminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(input_handle(), &mode) != 0;
}

std::expected<std::string, std::string> read_stdin_line() {
    std::string line;
    line.reserve(kMaxInputLine);
    for (;;) {
        char c = 0;
        DWORD got = 0;
        if (!::ReadFile(input_handle(), &c, 1, &got, nullptr) || got == 0) {
            if (line.empty()) return std::unexpected(std::string("end of input"));
            break;
        }
        if (c == '\n') break;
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
        EchoOff echo_off;
        write_stderr_line(prompt);
        line = read_stdin_line();
    }
    write_stderr_line("\n");
    return line;
}

void wipe(std::string& text) {
    SecureZeroMemory(text.data(), text.size());
    text.clear();
}

}  // namespace corvdesk::cli
