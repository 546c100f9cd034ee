#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "core/config/atomic_file.hpp"
#include "core/config/config.hpp"
#include "core/config/config_path.hpp"
#include "core/config/config_toml.hpp"
#include "core/config/os_error.hpp"
#include "core/config/regular_file.hpp"
#include "core/credentials/credential_store.hpp"
#include "core/diag/diag_log.hpp"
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

std::expected<std::string, std::string> read_config_text(const std::filesystem::path& path) {
    auto text = read_regular_file(path);
    if (!text) return text;
    if (!is_valid_utf8(*text))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return text;
}

// A login written into the URL ("https://user:pw@host") would be shown in every progress and
// trace line and sent in headers; it belongs in the credential store.
bool holds_login(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    const std::string_view rest =
        scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
    return rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos;
}

// Moves plaintext credentials into the store and rewrites the file without them. Any failure
// leaves the file as it was, so the next run tries again; none of it fails the load.
// The order makes a run killed at any moment safe: the file keeps the login until both entries
// are stored, and then the new file replaces the old one in one rename (replace_file_contents),
// so the file is always the old text or the new one and the login is always in one of the two
// places. A killed run leaves at most a partly written temporary file beside it, never read.
void move_plaintext_credentials(Config& config, const std::filesystem::path& path,
                                CredentialStore& store) {
    std::optional<std::string> username = std::exchange(config.broker.username, std::nullopt);
    std::optional<std::string> password = std::exchange(config.broker.password, std::nullopt);
    if (!username || !password || username->empty() || password->empty()) return;
    if (!store.store(kUsernameEntry, *username)) return;
    if (!store.store(kPasswordEntry, *password)) return;
    if (auto saved = save_config(config, path); !saved) {
        // Not a load failure, but the user must learn that the password is still in the file.
        always_line(fmt::format(
            "Warning: the login is in the credential store now, but the plaintext password stays "
            "in {}: {}",
            path_text(path), saved.error()));
    }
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
    auto text = read_config_text(file);
    if (!text) return std::unexpected(fmt::format("Failed to read {}: {}", shown, text.error()));

    auto config = parse_config_toml(*text, shown);
    if (!config)
        return std::unexpected(fmt::format("Failed to parse {}: {}", shown, config.error()));

    if (holds_login(config->broker.base_url)) {
        return std::unexpected(fmt::format(
            "base_url in {} holds a user name or password: remove it, the login belongs in the "
            "credential store (give username and password in [broker] once and they are moved "
            "there)",
            shown));
    }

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
