// The payload part of wire trace lines: valid UTF-8 as escaped text, anything else as hex,
// both capped so that a large body cannot produce an unbounded line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvdesk {

inline constexpr std::size_t kPreviewLimit = 16384;

// "text=..." / "text(truncated 16384/N)=..." / "hex=..." / "hex(truncated 16384/N)=...".
// Line feeds and carriage returns are escaped as \n and \r.
std::string payload_preview(std::string_view bytes);

}  // namespace corvdesk
