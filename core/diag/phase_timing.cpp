#include "core/diag/phase_timing.hpp"

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "core/diag/stderr_text.hpp"
#include "core/diag/stderr_write.hpp"

namespace corvdesk {

void mark_phase(std::string_view name) {
    static const bool enabled = std::getenv("CORVDESK_TIMING") != nullptr;
    if (!enabled) return;
    // The wall clock, not a monotonic one: the script compares it with its own start time.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    write_stderr_line(fmt::format("[timing] {} {}\n", stderr_text(name), micros));
}

}  // namespace corvdesk
