#include "core/diag/stderr_write.hpp"

#include <mutex>

namespace corvdesk {
namespace {

// Never destroyed: a detached stream thread may still write a line while the process exits.
struct StatusLine {
    std::mutex lock;
    std::string text;
};

StatusLine& status_line() {
    static auto* line = new StatusLine();
    return *line;
}

// Back to the line's start, over the old status text with blanks, and back again.
std::string erase(std::size_t width) {
    if (width == 0) return {};
    return "\r" + std::string(width, ' ') + "\r";
}

}  // namespace

void write_stderr_line(std::string_view line) {
    StatusLine& status = status_line();
    std::lock_guard lock(status.lock);
    if (status.text.empty()) return write_stderr_bytes(line);
    write_stderr_bytes(erase(status.text.size()) + std::string(line) + status.text);
}

void set_stderr_status(std::string_view text) {
    StatusLine& status = status_line();
    std::lock_guard lock(status.lock);
    if (text == status.text) return;
    // The new text overwrites the old; blanks cover what a shorter one leaves.
    std::string bytes = "\r" + std::string(text);
    if (text.size() < status.text.size()) {
        bytes += std::string(status.text.size() - text.size(), ' ');
        bytes += "\r" + std::string(text);
    }
    status.text = std::string(text);
    write_stderr_bytes(bytes);
}

}  // namespace corvdesk
