// Captures what the process writes to file descriptor 2 while an instance lives (diagnostic and
// direct lines go there).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace corvdesk::test {

class StderrCapture {
  public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Waits until `text` has been written (true), or until `limit` passed (false): for lines
    // that background threads write.
    bool wait_for(std::string_view text, std::chrono::milliseconds limit);

    // Everything written so far (every write that has returned), while the capture goes on.
    std::string text();

    // Restores standard error and gives everything written meanwhile.
    std::string finish();

  private:
    // Moves what waits in the pipe into `text_`; false at its end. With `mutex_` held.
    bool drain();

    int saved_ = -1;
    int pipe_ = -1;  // the read end, non-blocking
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable grew_;
    std::string text_;
};

}  // namespace corvdesk::test
