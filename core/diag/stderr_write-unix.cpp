/*
 * Sends bytes straight to the standard error descriptor, looping until all are written or a real
 * error ends it silently.
 */
#include <unistd.h>

#include <cerrno>

#include "core/diag/stderr_write.hpp"

namespace corvdesk {

bool stderr_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void write_stderr_bytes(std::string_view line) {
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0) {
            // A signal interrupted the call before anything was written; retry the same bytes.
            if (errno == EINTR) continue;
            return;
        }
        data += written;  // a short write is continued
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace corvdesk
