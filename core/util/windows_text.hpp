// The text conversions of the Windows seams (the -win32 files): UTF-8 to and from UTF-16, and a
// Windows error code's message. Only -win32 files call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvdesk {

// None for text that is not valid UTF-8 (empty text gives an empty string).
std::optional<std::wstring> utf16_from_utf8(std::string_view utf8);
// None for text that is not valid UTF-16 (empty text gives an empty string).
std::optional<std::string> utf8_from_utf16(std::wstring_view utf16);

// The system's message for a Windows error code (GetLastError), in UTF-8 without its trailing
// line break; empty when the system has none. Callers add the code in their own wording.
std::string windows_error_message(unsigned long code);

}  // namespace corvdesk
