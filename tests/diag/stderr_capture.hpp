// Captures what the process writes to file descriptor 2 while an instance lives.
#pragma once

#include <unistd.h>

#include <string>
#include <thread>

namespace corvdesk::testing {

class StderrCapture {
  public:
    StderrCapture() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
        // Drained on its own thread so that long output cannot fill the pipe and block.
        reader_ = std::thread([this, fd = fds[0]] {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text_.append(buffer, n);
            ::close(fd);
        });
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    ~StderrCapture() { finish(); }

    // Restores standard error and gives everything written meanwhile.
    std::string finish() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);  // closes the pipe's last write end
            ::close(saved_);
            saved_ = -1;
        }
        if (reader_.joinable()) reader_.join();
        return text_;
    }

  private:
    int saved_ = -1;
    std::thread reader_;
    std::string text_;
};

}  // namespace corvdesk::testing
