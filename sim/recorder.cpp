#include <cstdio>

#include "sim_context.hpp"

namespace sim {

Recorder::Recorder(std::string path) : path_(std::move(path)) {}

void Recorder::record(const nlohmann::json& entry) {
    if (path_.empty()) return;
    // One complete line per request, flushed at once, so a reader never sees half an entry.
    const std::string line =
        entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex_);
    if (std::FILE* file = std::fopen(path_.c_str(), "ab")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

}  // namespace sim
