#include <windows.h>

#include "cli/terminal_input.hpp"
#include "cli/terminal_input_platform.hpp"

namespace corvdesk::cli {
namespace {

HANDLE input_handle() {
    return ::GetStdHandle(STD_INPUT_HANDLE);
}

}  // namespace

// The console's echo is a mode of the input handle.
struct EchoOff::Saved {
    DWORD mode = 0;
    bool active = false;
};

EchoOff::EchoOff() : saved_(std::make_unique<Saved>()) {
    if (!::GetConsoleMode(input_handle(), &saved_->mode)) return;
    saved_->active = ::SetConsoleMode(input_handle(), saved_->mode & ~ENABLE_ECHO_INPUT) != 0;
}

EchoOff::~EchoOff() {
    if (saved_->active) ::SetConsoleMode(input_handle(), saved_->mode);
}

bool stdin_is_terminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(input_handle(), &mode) != 0;
}

std::expected<std::optional<char>, std::string> read_stdin_byte() {
    char c = 0;
    DWORD got = 0;
    // A failed read ends the input as its end does.
    if (!::ReadFile(input_handle(), &c, 1, &got, nullptr) || got == 0) return std::nullopt;
    return c;
}

void wipe(std::string& text) {
    SecureZeroMemory(text.data(), text.size());
    text.clear();
}

}  // namespace corvdesk::cli
