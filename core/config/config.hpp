// The configuration file's records. The same file serves a companion terminal interface, so
// `tui`, `hotkeys` and `theme` are read and written back without being used here.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvdesk {

class CredentialStore;

enum class BrokerType { Dxtrade, Ibkr };

struct BrokerConfig {
    BrokerType broker_type = BrokerType::Dxtrade;
    std::string base_url;
    std::optional<std::string> gateway_address;
    std::optional<std::int32_t> client_id;
    std::optional<std::string> username;  // plaintext; moved into the credential store on load
    std::optional<std::string> password;  // plaintext; moved into the credential store on load
    // Run-time only, never read from or written to the file.
    std::optional<std::string> override_username;
    std::optional<std::string> override_password;

    bool operator==(const BrokerConfig&) const = default;
};

struct AccountConfig {
    std::optional<std::string> id;
    bool allow_live = false;

    bool operator==(const AccountConfig&) const = default;
};

struct TuiConfig {
    std::uint64_t refresh_ms = 100;
    std::optional<std::string> debug_log;

    bool operator==(const TuiConfig&) const = default;
};

struct HotkeyBinding {
    std::string key;
    std::string action;
    std::optional<double> quantity;
    std::optional<double> price_offset;

    bool operator==(const HotkeyBinding&) const = default;
};

// This program's own output settings ("ui" table). Kept optional so that a file without the
// table is written back without it.
struct UiConfig {
    std::optional<bool> quiet;

    bool operator==(const UiConfig&) const = default;
};

struct Config {
    BrokerConfig broker;
    AccountConfig account;
    TuiConfig tui;
    std::vector<HotkeyBinding> hotkeys;
    std::optional<std::string> theme;
    UiConfig ui;

    bool operator==(const Config&) const = default;
};

std::vector<HotkeyBinding> default_hotkeys();

// "Dxtrade" / "Ibkr" for the user; "dxtrade" / "ibkr" in text.
const char* display_name(BrokerType type);
const char* text_name(BrokerType type);
// Exactly "dxtrade" or "ibkr" (case-sensitive); anything else is no broker type.
std::optional<BrokerType> broker_type_from_text(std::string_view text);

// Every error below is the text the front end prints after "Error loading config: ".
using ConfigResult = std::expected<Config, std::string>;

// Loads the file at `path` (the default path when absent). Plaintext "username" and "password"
// found in the file are moved into `store` and the file is rewritten without them; that move
// never fails the load and the returned Config never carries them.
ConfigResult load_config(const std::optional<std::filesystem::path>& path, CredentialStore& store);
// The same with the platform's credential store.
ConfigResult load_config(const std::optional<std::filesystem::path>& path);

// Writes `config` to `path` (the default path when absent or empty), replacing the old file in
// one step: the old contents stay whole until the new ones are safely on disk.
std::expected<void, std::string> save_config(const Config& config,
                                             const std::optional<std::filesystem::path>& path);

}  // namespace corvdesk
