// Sends this process's standard error (where the diagnostic lines go) to a file for one test,
// so a test can wait for a line while the stream thread keeps writing.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace corvdesk::test {

class DiagCapture {
  public:
    explicit DiagCapture(std::filesystem::path file) : file_(std::move(file)) {
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~DiagCapture() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    DiagCapture(const DiagCapture&) = delete;
    DiagCapture& operator=(const DiagCapture&) = delete;

    std::string text() const { return read_file(file_); }

    // Waits until the captured text contains `needle`; false after `timeout`.
    bool wait_for(std::string_view needle, std::chrono::milliseconds timeout) const {
        return eventually([&] { return text().find(needle) != std::string::npos; }, timeout);
    }

  private:
    std::filesystem::path file_;
    int saved_ = -1;
};

}  // namespace corvdesk::test
