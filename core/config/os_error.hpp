// The operating system's text for an error number, as the config messages show it.
#pragma once

#include <string>
#include <system_error>

namespace corvdesk {

inline std::string os_error_text(const std::error_code& code) {
    return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

}  // namespace corvdesk
