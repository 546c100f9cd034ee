#include "core/diag/quiet.hpp"

#include <atomic>

#include "core/diag/diag_log.hpp"

namespace corvdesk {
namespace {

// Relaxed is enough: the switch is set before any thread that reads it is started.
std::atomic<bool> quiet_switch{false};

}  // namespace

void set_quiet(bool quiet) {
    quiet_switch.store(quiet, std::memory_order_relaxed);
}

bool quiet_enabled() {
    return quiet_switch.load(std::memory_order_relaxed);
}

void narrate_unless_quiet(std::string_view message) {
    if (!quiet_enabled()) always_line(message);
}

}  // namespace corvdesk
