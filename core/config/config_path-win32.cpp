/*
 * Builds the default configuration path from APPDATA, carrying it as UTF-8 between the environment
 * lookup and the path. The lookup is passed in, so the path rule does not depend on the real
 * environment.
 */
#include <windows.h>

#include <vector>

#include "core/config/config_path.hpp"
#include "core/util/format.hpp"
#include "core/util/windows_text.hpp"

namespace corvdesk {

std::expected<std::filesystem::path, std::string> config_path_from_env(const EnvLookup& env) {
    auto appdata = env("APPDATA");
    if (!appdata || !is_valid_utf8(*appdata)) {
        return std::unexpected(std::string(kNoConfigDirError));
    }
    // As char8_t the bytes are taken as UTF-8; plain char would be read in the active code page.
    const auto* first = reinterpret_cast<const char8_t*>(appdata->data());
    return std::filesystem::path(std::u8string(first, first + appdata->size())) / "corvdesk" /
           "config.toml";
}

// Read as UTF-16 so that non-ASCII profile folders survive; a value that is not valid UTF-16
// counts as unset.
std::expected<std::filesystem::path, std::string> default_config_path() {
    return config_path_from_env([](const char* name) -> std::optional<std::string> {
        std::wstring wide_name(name, name + std::char_traits<char>::length(name));
        // This call counts the terminating null and the next does not: a 10-character value gives
        // 11, then 10.
        DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
        if (size == 0) return std::nullopt;
        std::vector<wchar_t> buffer(size);
        DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), size);
        // Covers an empty value and one that grew between the two calls.
        if (length == 0 || length >= size) return std::nullopt;
        return utf8_from_utf16(std::wstring_view(buffer.data(), length));
    });
}

std::string path_text(const std::filesystem::path& path) {
    auto text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace corvdesk
