// Fuzz target: arbitrary text through the configuration reader. Whatever reads must write, and
// what is written must read back to the same configuration (compared as written text, so that a
// NaN quantity compares equal to itself).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/config/config_toml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto config = corvdesk::parse_config_toml(text, "fuzz.toml");
    if (!config) {
        if (config.error().empty()) std::abort();
        return 0;
    }
    // Text that read as TOML is UTF-8, so every string in it can be written.
    const auto written = corvdesk::config_to_toml(*config);
    if (!written) std::abort();
    const auto again = corvdesk::parse_config_toml(*written, "written.toml");
    if (!again) std::abort();
    const auto rewritten = corvdesk::config_to_toml(*again);
    if (!rewritten || *rewritten != *written) std::abort();
    return 0;
}
