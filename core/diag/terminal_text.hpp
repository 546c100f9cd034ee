// Text from outside (server replies, names, reasons) made safe to show on a terminal: control
// characters become visible escapes, so they cannot move the cursor, recolour or retitle it,
// start a line of their own, or make one text display as another.
#pragma once

#include <string>
#include <string_view>

namespace corvdesk {

// Every control character except tab as an escape: line feed and carriage return as "\n" and
// "\r", other C0 characters as "\x1b", DEL and the C1 range as "\u007f" ... "\u009f", the
// bidirectional and zero-width format characters (U+200B to U+200F, U+202A to U+202E, U+2066 to
// U+2069) as "\u202e" and the like (forms that stay valid inside JSON strings), and bytes that are
// not UTF-8 as "\xff". The result holds none of these, so escaping it again changes nothing.
std::string escape_control_chars(std::string_view text);

// A value from outside (a symbol, an account id, a server's error text) as it is put into a line
// of a report or a message. Every table cell and message part that carries such a value goes
// through this: standard output and error are escaped only after they are cut at line feeds, so a
// line feed left in a value would start a line of its own there.
inline std::string one_line(std::string_view value) {
    return escape_control_chars(value);
}

}  // namespace corvdesk
