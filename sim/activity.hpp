// What keeps the simulator alive: requests in progress, open streams and TWS connections, recent
// traffic. The idle watchdog of the HTTP listener reads it; every connection of either side
// counts itself in.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace sim {

class Activity {
  public:
    void touch() { last_ = now(); }
    std::int64_t quiet_for_ms() const { return now() - last_; }
    bool busy() const { return in_flight_ > 0; }
    void begin() {
        ++in_flight_;
        touch();
    }
    void end() {
        touch();
        --in_flight_;
    }

  private:
    static std::int64_t now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::atomic<std::int64_t> last_{now()};
    std::atomic<int> in_flight_{0};
};

// Counts one request (or one open connection) for the idle watchdog.
class BusyScope {
  public:
    explicit BusyScope(Activity& activity) : activity_(activity) { activity_.begin(); }
    ~BusyScope() { activity_.end(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    Activity& activity_;
};

}  // namespace sim
