// Fuzz target: arbitrary text through the configuration reader. Whatever reads must write, and
// what is written must read back to the same configuration (compared as written text, so that a
// NaN quantity compares equal to itself).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/config/config_toml.hpp"

namespace {

// Says which invariant broke, with the texts involved, before stopping (shown when an input is
// replayed; fuzz.sh silences the target's standard error).
[[noreturn]] void broken(const char* what, std::string_view first, std::string_view second = {}) {
    std::fprintf(stderr, "config_toml: %s\n--- first ---\n%.*s\n--- second ---\n%.*s\n", what,
                 static_cast<int>(first.size()), first.data(), static_cast<int>(second.size()),
                 second.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto config = corvdesk::parse_config_toml(text, "fuzz.toml");
    if (!config) {
        if (config.error().empty()) broken("a refusal without a message", text);
        return 0;
    }
    // Text that read as TOML is UTF-8, so every string in it can be written.
    const auto written = corvdesk::config_to_toml(*config);
    if (!written) broken("cannot write what was read", text, written.error());
    const auto again = corvdesk::parse_config_toml(*written, "written.toml");
    if (!again) broken("cannot read what was written", *written, again.error());
    const auto rewritten = corvdesk::config_to_toml(*again);
    if (!rewritten) broken("cannot write what was read back", *written, rewritten.error());
    if (*rewritten != *written) broken("reads back as another configuration", *written, *rewritten);
    return 0;
}
