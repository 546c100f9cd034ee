/*
 * Holds one process-wide snapshot behind a mutex. Saving replaces it whole and reading copies it
 * under the lock, so no caller keeps a reference to the shared value.
 */
#include "core/dxtrade/session_snapshot.hpp"

#include <mutex>

namespace corvdesk::dxtrade {
namespace {

struct Slot {
    std::mutex mutex;
    std::optional<SessionSnapshot> value;
};

Slot& slot() {
    static Slot instance;
    return instance;
}

}  // namespace

void save_session_snapshot(SessionSnapshot snapshot) {
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    s.value = std::move(snapshot);
}

std::optional<SessionSnapshot> last_session_snapshot() {
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    return s.value;
}

}  // namespace corvdesk::dxtrade
