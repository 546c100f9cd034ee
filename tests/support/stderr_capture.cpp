#include "support/stderr_capture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace corvdesk::test {

StderrCapture::StderrCapture() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    pipe_ = fds[0];
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    // Drained on its own thread so that long output cannot fill the pipe and block the writer;
    // text() drains too, under the same lock, so it misses nothing already written.
    reader_ = std::thread([this] {
        for (;;) {
            pollfd pfd{pipe_, POLLIN, 0};
            if (::poll(&pfd, 1, -1) < 0 && errno != EINTR) return;
            std::lock_guard lock(mutex_);
            const bool open = drain();
            grew_.notify_all();
            if (!open) return;
        }
    });
}

StderrCapture::~StderrCapture() {
    finish();
}

bool StderrCapture::drain() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_, buffer, sizeof buffer);
        if (n > 0) {
            text_.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 && errno == EAGAIN;
        }
    }
}

bool StderrCapture::wait_for(std::string_view text, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return grew_.wait_for(lock, limit, [&] { return text_.find(text) != std::string::npos; });
}

std::string StderrCapture::text() {
    std::lock_guard lock(mutex_);
    if (reader_.joinable()) drain();
    return text_;
}

std::string StderrCapture::finish() {
    if (saved_ >= 0) {
        ::dup2(saved_, STDERR_FILENO);  // drops the pipe's last write end
        ::close(saved_);
        saved_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
    std::lock_guard lock(mutex_);
    return text_;
}

}  // namespace corvdesk::test
