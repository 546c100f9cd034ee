#include <cstdlib>

#include "core/config/config_path.hpp"
#include "core/util/format.hpp"

namespace corvdesk {
namespace {

// A usable directory variable: set, valid UTF-8, and absolute (the XDG rules ignore relative
// values; a relative one would put the file wherever the program happens to be started).
std::optional<std::filesystem::path> usable_dir(const EnvLookup& env, const char* name) {
    auto value = env(name);
    if (!value || value->empty() || !is_valid_utf8(*value)) return std::nullopt;
    std::filesystem::path dir(*value);
    if (!dir.is_absolute()) return std::nullopt;
    return dir;
}

}  // namespace

std::expected<std::filesystem::path, std::string> config_path_from_env(const EnvLookup& env) {
    if (auto appdata = usable_dir(env, "APPDATA")) return *appdata / "corvdesk" / "config.toml";
    if (auto xdg = usable_dir(env, "XDG_CONFIG_HOME")) return *xdg / "corvdesk" / "config.toml";
    if (auto home = usable_dir(env, "HOME")) {
        return *home / ".config" / "corvdesk" / "config.toml";
    }
    return std::unexpected(std::string(kNoConfigDirError));
}

std::expected<std::filesystem::path, std::string> default_config_path() {
    return config_path_from_env([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    });
}

std::string path_text(const std::filesystem::path& path) {
    return path.string();
}

}  // namespace corvdesk
