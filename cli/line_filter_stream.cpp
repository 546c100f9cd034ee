/*
 * Collects written characters in pending_, single ones through overflow and runs through xsputn,
 * and sends each finished line through the filter to the target. An unfinished line stays in
 * pending_ until its line feed or the destructor comes, so the target must outlive the stream.
 */
#include "cli/line_filter_stream.hpp"

#include <utility>

namespace corvdesk::cli {

LineFilterBuffer::LineFilterBuffer(std::ostream& target, LineFilter filter)
    : target_(target), filter_(std::move(filter)) {}

LineFilterBuffer::~LineFilterBuffer() {
    if (!pending_.empty()) target_ << filter_(pending_);
    target_.flush();
}

LineFilterBuffer::int_type LineFilterBuffer::overflow(int_type c) {
    // An eof argument carries no character; not_eof turns it into a value that means success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_ += traits_type::to_char_type(c);
    if (traits_type::to_char_type(c) == '\n') emit_complete_lines();
    return c;
}

std::streamsize LineFilterBuffer::xsputn(const char* data, std::streamsize count) {
    pending_.append(data, static_cast<std::size_t>(count));
    emit_complete_lines();
    return count;
}

int LineFilterBuffer::sync() {
    target_.flush();
    return target_ ? 0 : -1;
}

void LineFilterBuffer::emit_complete_lines() {
    const std::size_t last = pending_.rfind('\n');
    if (last == std::string::npos) return;
    std::size_t start = 0;
    // With "ab\ncd\nef", last is 5: "ab" and "cd" go out, start moves 0, 3, 6, and the erase
    // leaves "ef".
    while (start <= last) {
        const std::size_t end = pending_.find('\n', start);
        target_ << filter_(std::string_view(pending_).substr(start, end - start)) << '\n';
        start = end + 1;
    }
    pending_.erase(0, last + 1);
}

LineFilterStream::LineFilterStream(std::ostream& target, LineFilter filter)
    : std::ostream(nullptr), buffer_(target, std::move(filter)) {
    // The base is constructed before buffer_, so the buffer is attached only here; this also
    // clears the bad state that the null buffer set.
    rdbuf(&buffer_);
}

}  // namespace corvdesk::cli
