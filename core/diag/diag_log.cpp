/*
 * Turns messages into finished standard error lines: each passes through stderr_text and goes out
 * in one write, and only the timestamped kind obeys quiet mode.
 */
#include "core/diag/diag_log.hpp"

#include <chrono>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "core/diag/quiet.hpp"
#include "core/diag/stderr_text.hpp"
#include "core/diag/stderr_write.hpp"
#include "core/util/format.hpp"
#include "core/util/local_time.hpp"

namespace corvdesk {

namespace {

std::string local_stamp() {
    const auto now = std::chrono::system_clock::now();
    const auto since_epoch = now.time_since_epoch();
    // Floored, so the remainder is 0 to 999 ms; 12.045 s gives second 12 and ".045".
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds).count();
    const LocalTime local = local_time_of(static_cast<std::time_t>(seconds.count()));
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local.parts);
    return fmt::format("{}.{:03}", std::string_view(text, length), millis);
}

}  // namespace

void trace_unless_quiet(std::string_view message) {
    if (quiet_enabled()) return;  // every timestamped line is trace
    write_stderr_line(fmt::format("[{}] {}\n", local_stamp(), stderr_text(message)));
}

void always_line(std::string_view message) {
    std::string line = stderr_text(message);
    // Added after stderr_text, which would escape it.
    line += '\n';
    write_stderr_line(line);
}

bool diagnostics_enabled() {
    // Runs once, so later changes to the environment go unseen. An empty value counts as on, one
    // that is not valid UTF-8 as off.
    static const bool enabled = [] {
        const char* value = std::getenv("CORVDESK_DEBUG");
        return value != nullptr && is_valid_utf8(value);
    }();
    return enabled;
}

}  // namespace corvdesk
