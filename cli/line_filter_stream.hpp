// An output stream that passes each complete line through a filter on its way to another
// stream: how the front end's standard output and standard error get the same treatment as the
// lines the core writes itself.
#pragma once

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace corvdesk::cli {

using LineFilter = std::function<std::string(std::string_view line)>;

class LineFilterBuffer : public std::streambuf {
  public:
    LineFilterBuffer(std::ostream& target, LineFilter filter);
    ~LineFilterBuffer() override;
    LineFilterBuffer(const LineFilterBuffer&) = delete;
    LineFilterBuffer& operator=(const LineFilterBuffer&) = delete;

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    // Flushes the target; a partial line waits for its end (a secret may straddle the cut).
    int sync() override;

  private:
    void emit_complete_lines();

    std::ostream& target_;
    LineFilter filter_;
    std::string pending_;
};

// Lines written here reach `target` filtered; what is left without a line feed at the end is
// filtered and written when the stream goes.
class LineFilterStream : public std::ostream {
  public:
    LineFilterStream(std::ostream& target, LineFilter filter);

  private:
    LineFilterBuffer buffer_;
};

}  // namespace corvdesk::cli
