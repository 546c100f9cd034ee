/*
 * Switches the terminal's echo with termios and reads standard input bytewise. EchoOff keeps the
 * old mode in globals, since a signal handler receives no object, so only one EchoOff may live at
 * a time. Its constructor saves the mode, installs the handlers and then silences the echo; the
 * destructor restores the mode, then the previous handlers.
 */
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/terminal_input.hpp"
#include "cli/terminal_input_platform.hpp"

namespace corvdesk::cli {
namespace {

// What the signal handlers put back; set only while the echo is off.
termios g_saved_mode{};
volatile sig_atomic_t g_echo_off = 0;

constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// The terminal's mode is restored before the signal takes its usual course (ending the process,
// or stopping it: a shell prompt after Ctrl-Z must echo again).
extern "C" void restore_echo_and_reraise(int signal_number) {
    // The signal is blocked while its own handler runs, so the one raised below takes its default
    // action once the handler returns.
    if (g_echo_off != 0) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_mode);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

}  // namespace

struct EchoOff::Saved {
    struct sigaction previous[std::size(kRestoringSignals)]{};
    bool handlers_installed = false;
};

EchoOff::EchoOff() : saved_(std::make_unique<Saved>()) {
    // Without a terminal nothing is changed, and both flags stay unset, which makes the destructor
    // do nothing.
    if (::tcgetattr(STDIN_FILENO, &g_saved_mode) != 0) return;
    struct sigaction action {};
    action.sa_handler = restore_echo_and_reraise;
    ::sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i) {
        ::sigaction(kRestoringSignals[i], &action, &saved_->previous[i]);
    }
    saved_->handlers_installed = true;
    termios quiet = g_saved_mode;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    // Set before the mode changes: a signal in between merely restores an unchanged mode, whereas
    // the reverse order could leave the echo off.
    g_echo_off = 1;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
}

EchoOff::~EchoOff() {
    if (g_echo_off != 0) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_mode);
    g_echo_off = 0;
    if (!saved_->handlers_installed) return;
    for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i) {
        ::sigaction(kRestoringSignals[i], &saved_->previous[i], nullptr);
    }
}

bool stdin_is_terminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

std::expected<std::optional<char>, std::string> read_stdin_byte() {
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        // A signal handler that returns can interrupt the read; no byte was taken, so it is
        // retried.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(std::string(std::strerror(errno)));
        if (got == 0) return std::nullopt;
        return c;
    }
}

void wipe(std::string& text) {
    // Writes through volatile are not optimised away, as plain writes just before a clear could
    // be.
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
    text.clear();
}

}  // namespace corvdesk::cli
