#include "support/stderr_capture.hpp"

#include <unistd.h>

namespace corvdesk::test {

StderrCapture::StderrCapture() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    // Drained on its own thread so that long output cannot fill the pipe and block the writer.
    reader_ = std::thread([this, fd = fds[0]] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            {
                std::lock_guard lock(mutex_);
                text_.append(buffer, static_cast<std::size_t>(n));
            }
            grew_.notify_all();
        }
        ::close(fd);
    });
}

StderrCapture::~StderrCapture() {
    finish();
}

bool StderrCapture::wait_for(std::string_view text, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return grew_.wait_for(lock, limit, [&] { return text_.find(text) != std::string::npos; });
}

std::string StderrCapture::finish() {
    if (saved_ >= 0) {
        ::dup2(saved_, STDERR_FILENO);  // drops the pipe's last write end
        ::close(saved_);
        saved_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    std::lock_guard lock(mutex_);
    return text_;
}

}  // namespace corvdesk::test
