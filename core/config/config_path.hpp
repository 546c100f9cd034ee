// Where the configuration file lives when the command line names none.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvdesk {

inline constexpr std::string_view kNoConfigDirError = "Cannot determine APPDATA directory";

// Reads one environment variable as raw bytes; empty when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Windows: %APPDATA%\corvdesk\config.toml. Elsewhere APPDATA is honoured too (so one setup
// works on both), then the XDG base directory rules: $XDG_CONFIG_HOME/corvdesk/config.toml,
// then $HOME/.config/corvdesk/config.toml.
std::expected<std::filesystem::path, std::string> config_path_from_env(const EnvLookup& env);
std::expected<std::filesystem::path, std::string> default_config_path();

// The path as UTF-8 text, for messages.
std::string path_text(const std::filesystem::path& path);

}  // namespace corvdesk
