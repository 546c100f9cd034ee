#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/terminal_input.hpp"
#include "core/diag/stderr_write.hpp"

namespace corvdesk::cli {
namespace {

// What the signal handlers put back; set only while the echo is off.
termios g_saved_mode{};
volatile sig_atomic_t g_echo_off = 0;

constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// The terminal's mode is restored before the signal takes its usual course (ending the process,
// or stopping it: a shell prompt after Ctrl-Z must echo again).
extern "C" void restore_echo_and_reraise(int signal_number) {
    if (g_echo_off != 0) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_mode);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

class EchoOff {
  public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &g_saved_mode) != 0) return;
        struct sigaction action {};
        action.sa_handler = restore_echo_and_reraise;
        ::sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i) {
            ::sigaction(kRestoringSignals[i], &action, &previous_[i]);
        }
        handlers_installed_ = true;
        termios quiet = g_saved_mode;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
        g_echo_off = 1;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~EchoOff() {
        if (g_echo_off != 0) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_mode);
        g_echo_off = 0;
        if (!handlers_installed_) return;
        for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i) {
            ::sigaction(kRestoringSignals[i], &previous_[i], nullptr);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    struct sigaction previous_[std::size(kRestoringSignals)]{};
    bool handlers_installed_ = false;
};

}  // namespace

bool stdin_is_terminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

std::expected<std::string, std::string> read_stdin_line() {
    std::string line;
    line.reserve(kMaxInputLine);  // never reallocated: no partial copy is left behind
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            wipe(line);
            return std::unexpected(std::string(std::strerror(errno)));
        }
        if (got == 0) {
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
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
    text.clear();
}

}  // namespace corvdesk::cli
