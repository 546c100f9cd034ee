#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

#include "core/config/atomic_file.hpp"
#include "core/config/config.hpp"
#include "core/config/config_path.hpp"
#include "core/config/config_toml.hpp"
#include "core/config/os_error.hpp"
#include "core/credentials/credential_store.hpp"
#include "core/util/format.hpp"

namespace corvdesk {
namespace {

// Saving treats an empty path as none; loading takes a given path as it is (an empty one is
// reported as not found rather than silently loading another file).
std::filesystem::path chosen_path(const std::optional<std::filesystem::path>& path,
                                  std::expected<std::filesystem::path, std::string>& fallback,
                                  bool empty_means_default) {
    if (path && (!path->empty() || !empty_means_default)) return *path;
    fallback = default_config_path();
    return fallback ? *fallback : std::filesystem::path();
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
#ifdef _WIN32
    std::FILE* raw = nullptr;
    const int open_error = _wfopen_s(&raw, path.c_str(), L"rb");
#else
    std::FILE* raw = std::fopen(path.c_str(), "rb");
    const int open_error = raw ? 0 : errno;
#endif
    std::unique_ptr<std::FILE, Closer> file(raw);
    if (!file) {
        return std::unexpected(os_error_text(std::error_code(open_error, std::generic_category())));
    }
    std::string text;
    char buffer[8192];
    while (true) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, n);
        if (n < sizeof buffer) break;
    }
    if (std::ferror(file.get())) {
        return std::unexpected(os_error_text(std::error_code(errno, std::generic_category())));
    }
    if (!is_valid_utf8(text))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return text;
}

// Moves plaintext credentials into the store and rewrites the file without them. Any failure
// leaves the file as it was, so the next run tries again; none of it fails the load.
void move_plaintext_credentials(Config& config, const std::filesystem::path& path,
                                CredentialStore& store) {
    std::optional<std::string> username = std::exchange(config.broker.username, std::nullopt);
    std::optional<std::string> password = std::exchange(config.broker.password, std::nullopt);
    if (!username || !password || username->empty() || password->empty()) return;
    if (!store.store(kUsernameEntry, *username)) return;
    if (!store.store(kPasswordEntry, *password)) return;
    [[maybe_unused]] auto saved = save_config(config, path);
}

}  // namespace

ConfigResult load_config(const std::optional<std::filesystem::path>& path, CredentialStore& store) {
    std::expected<std::filesystem::path, std::string> fallback;
    const std::filesystem::path file = chosen_path(path, fallback, false);
    if (!fallback) return std::unexpected(fallback.error());
    const std::string shown = path_text(file);

    std::error_code ec;
    [[maybe_unused]] const auto metadata = std::filesystem::status(file, ec);
    if (ec) {
        return std::unexpected(
            fmt::format("Config file not found: {}. Copy config.example.toml to {}", shown, shown));
    }
    auto text = read_whole_file(file);
    if (!text) return std::unexpected(fmt::format("Failed to read {}: {}", shown, text.error()));

    auto config = parse_config_toml(*text, shown);
    if (!config)
        return std::unexpected(fmt::format("Failed to parse {}: {}", shown, config.error()));

    move_plaintext_credentials(*config, file, store);
    return config;
}

ConfigResult load_config(const std::optional<std::filesystem::path>& path) {
    return load_config(path, platform_credential_store());
}

std::expected<void, std::string> save_config(const Config& config,
                                             const std::optional<std::filesystem::path>& path) {
    std::expected<std::filesystem::path, std::string> fallback;
    const std::filesystem::path file = chosen_path(path, fallback, true);
    if (!fallback) return std::unexpected(fallback.error());

    const std::filesystem::path dir = file.parent_path();
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            return std::unexpected(fmt::format("Failed to create config directory {}: {}",
                                               path_text(dir), os_error_text(ec)));
        }
    }

    auto text = config_to_toml(config);
    if (!text) return std::unexpected(fmt::format("Failed to serialize config: {}", text.error()));

    auto written = replace_file_contents(file, *text);
    if (!written) {
        return std::unexpected(
            fmt::format("Failed to write {}: {}", path_text(file), written.error()));
    }
    return {};
}

}  // namespace corvdesk
