/*
 * Tests for a console and writes raw bytes through the standard error handle, dropping the rest on
 * failure.
 */
#include <windows.h>

#include "core/diag/stderr_write.hpp"

namespace corvdesk {

bool stderr_is_terminal() {
    DWORD mode = 0;
    // GetConsoleMode fails for a file or pipe, so redirected output counts as no terminal.
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void write_stderr_bytes(std::string_view line) {
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = left > MAXDWORD ? MAXDWORD : static_cast<DWORD>(left);
        // Stopping on zero bytes written prevents an endless loop.
        if (!::WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return;
        data += written;  // a short write is continued
        left -= written;
    }
}

}  // namespace corvdesk
