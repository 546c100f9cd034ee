// The payload part of wire trace lines (valid UTF-8 as escaped text, anything else as hex) and
// the part of a reply body an error message quotes; both capped so that a large body cannot
// produce an unbounded line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvdesk {

inline constexpr std::size_t kPreviewLimit = 16384;

// "text=..." / "text(truncated 16384/N)=..." / "hex=..." / "hex(truncated 16384/N)=...".
// Line feeds and carriage returns are escaped as \n and \r.
std::string payload_preview(std::string_view bytes);

// How much of a reply body an error or warning message quotes.
inline constexpr std::size_t kQuotedBodyLimit = 4096;

// The text whole when it fits, else its first `limit` bytes (cut back to a character boundary)
// followed by "... (N bytes in all)", so one huge reply cannot become one huge message.
std::string cut_with_length_note(std::string_view text, std::size_t limit = kQuotedBodyLimit);

// A reply body as a message quotes it: cut as above, and with its control characters escaped
// (line breaks too), so that it stays on the message's line and cannot drive the terminal.
std::string quoted_body(std::string_view body, std::size_t limit = kQuotedBodyLimit);

}  // namespace corvdesk
