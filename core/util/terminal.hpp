// Whether a person can answer: standard input is a terminal.
#pragma once

namespace corvdesk {

bool standard_input_is_terminal();

}  // namespace corvdesk
