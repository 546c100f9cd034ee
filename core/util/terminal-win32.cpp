/*
 * Asks the C runtime whether stdin's descriptor is a character device.
 */
#include "core/util/terminal.hpp"

#include <io.h>
#include <stdio.h>

namespace corvdesk {

bool standard_input_is_terminal() {
    return _isatty(_fileno(stdin)) != 0;
}

}  // namespace corvdesk
