// Text from outside (server replies, names, reasons) made safe to show on a terminal: control
// characters become visible escapes, so they cannot move the cursor, recolour or retitle it.
#pragma once

#include <string>
#include <string_view>

namespace corvdesk {

// Every control character except tab as an escape: line feed and carriage return as "\n" and
// "\r", other C0 characters as "\x1b", DEL and the C1 range as "\u007f" ... "\u009f" (forms that
// stay valid inside JSON strings), and bytes that are not UTF-8 as "\xff". Meant for one line;
// multi-line output is escaped line by line.
std::string escape_control_chars(std::string_view text);

}  // namespace corvdesk
