/*
 * Asks POSIX whether the standard input descriptor refers to a terminal.
 */
#include "core/util/terminal.hpp"

#include <unistd.h>

namespace corvdesk {

bool standard_input_is_terminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

}  // namespace corvdesk
