#include "core/diag/diag_log.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fmt/format.h>

#include "core/diag/quiet.hpp"
#include "core/diag/stderr_text.hpp"
#include "core/util/format.hpp"

namespace corvdesk {

namespace {

// One write call per line so that lines from several threads never interleave; a short write
// is continued, any failure is ignored.
void write_to_stderr(const std::string& line) {
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

std::string local_stamp() {
    const auto now = std::chrono::system_clock::now();
    const auto since_epoch = now.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    // localtime_r honours TZ, unlike the date library's idea of the current zone.
    localtime_r(&whole, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return fmt::format("{}.{:03}", std::string_view(text, length), millis);
}

}  // namespace

void diag_log(std::string_view message) {
    if (quiet_enabled()) return;  // every timestamped line is trace
    write_to_stderr(fmt::format("[{}] {}\n", local_stamp(), stderr_text(message)));
}

void direct_line(std::string_view message) {
    std::string line = stderr_text(message);
    line += '\n';
    write_to_stderr(line);
}

bool diagnostics_enabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("CORVDESK_DEBUG");
        return value != nullptr && is_valid_utf8(value);
    }();
    return enabled;
}

}  // namespace corvdesk
