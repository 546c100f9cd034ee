// Captures what the process writes to file descriptor 2 while an instance lives (diagnostic and
// direct lines go there).
#pragma once

#include <string>
#include <thread>

namespace corvdesk::test {

class StderrCapture {
  public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Restores standard error and gives everything written meanwhile.
    std::string finish();

  private:
    int saved_ = -1;
    std::thread reader_;
    std::string text_;
};

}  // namespace corvdesk::test
