/*
 * Turns TOML text into a Config in two stages: the toml++ parser builds a node tree, then one
 * reader per record picks its keys out of the tree and copies the values into the record. The
 * readers share typed getters that tell an absent key (an empty optional) from a value of the
 * wrong type (an error text). A Place supplies the record name and dotted key for those texts. The
 * first error ends the whole read, so a caller gets either a complete Config or one message.
 */
#include <fmt/format.h>

#include <toml++/toml.h>
#include <cstdint>
#include <limits>

#include "core/config/config_toml.hpp"

namespace corvdesk {
namespace {

template <class T>
using Parsed = std::expected<T, std::string>;

// Where a value sits: the record it belongs to and its dotted key path.
struct Place {
    // A view, not a copy: the text passed in must outlive the Place. The readers here pass string
    // literals.
    std::string_view record;
    std::string table_path;  // empty for the root

    // Table path `hotkeys[2]` and key `action` give `hotkeys[2].action`; at the root the key
    // stands alone.
    std::string key_path(std::string_view key) const {
        return table_path.empty() ? std::string(key) : fmt::format("{}.{}", table_path, key);
    }
};

std::string position_of(const toml::node& node) {
    const auto& begin = node.source().begin;
    if (begin.line == 0) return {};
    return fmt::format(" (line {}, column {})", begin.line, begin.column);
}

const char* type_phrase(toml::node_type type) {
    switch (type) {
        case toml::node_type::table:
            return "a table";
        case toml::node_type::array:
            return "an array";
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "an integer";
        case toml::node_type::floating_point:
            return "a float";
        case toml::node_type::boolean:
            return "a boolean";
        case toml::node_type::date:
            return "a date";
        case toml::node_type::time:
            return "a time";
        case toml::node_type::date_time:
            return "a date-time";
        case toml::node_type::none:
            break;
    }
    return "nothing";
}

// With `client_id = "7"` under [broker] the text reads: invalid type for key `broker.client_id` in
// struct BrokerConfig: expected an integer, found a string, followed by the position.
std::string invalid_type(const Place& place, std::string_view key, const toml::node& node,
                         std::string_view expected) {
    return fmt::format("invalid type for key `{}` in struct {}: expected {}, found {}{}",
                       place.key_path(key), place.record, expected, type_phrase(node.type()),
                       position_of(node));
}

// An absent key has no node of its own, so the position shown is that of the table that should
// hold it. With a null table, as for a missing `broker`, the position is left out.
std::string missing_field(const Place& place, std::string_view key, const toml::node* table) {
    std::string where;
    if (!place.table_path.empty()) where = fmt::format(" at `{}`", place.table_path);
    return fmt::format("missing field `{}` in struct {}{}{}", key, place.record, where,
                       table ? position_of(*table) : std::string());
}

// The result has two layers: the outer expected fails on a wrong type, the inner optional is empty
// when the key is absent. Test the outer one before dereferencing. An empty string in the file
// counts as present.
Parsed<std::optional<std::string>> optional_string(const toml::table& table, const Place& place,
                                                   std::string_view key) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::optional<std::string>();
    if (const auto* text = node->as_string()) return std::optional<std::string>(text->get());
    return std::unexpected(invalid_type(place, key, *node, "a string"));
}

Parsed<std::string> required_string(const toml::table& table, const Place& place,
                                    std::string_view key) {
    auto value = optional_string(table, place, key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(missing_field(place, key, &table));
    // The move is spelled out because the string sits inside a local wrapper, and a plain return
    // would copy it.
    return std::move(**value);
}

Parsed<std::optional<std::int64_t>> optional_integer(const toml::table& table, const Place& place,
                                                     std::string_view key) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::optional<std::int64_t>();
    if (const auto* number = node->as_integer()) return std::optional<std::int64_t>(number->get());
    return std::unexpected(invalid_type(place, key, *node, "an integer"));
}

// A TOML integer is accepted as the same float.
Parsed<std::optional<double>> optional_float(const toml::table& table, const Place& place,
                                             std::string_view key) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::optional<double>();
    // This test fails for `quantity = 100`, which TOML types as an integer; the next one turns it
    // into 100.0. Without that, whole numbers would need a decimal point in the file.
    if (const auto* number = node->as_floating_point()) {
        return std::optional<double>(number->get());
    }
    if (const auto* number = node->as_integer()) {
        return std::optional<double>(static_cast<double>(number->get()));
    }
    return std::unexpected(invalid_type(place, key, *node, "a float"));
}

Parsed<std::optional<bool>> optional_bool(const toml::table& table, const Place& place,
                                          std::string_view key) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::optional<bool>();
    if (const auto* flag = node->as_boolean()) return std::optional<bool>(flag->get());
    return std::unexpected(invalid_type(place, key, *node, "a boolean"));
}

std::string out_of_range(const Place& place, std::string_view key, const toml::node& node,
                         std::int64_t value, std::string_view range) {
    return fmt::format(
        "invalid value for key `{}` in struct {}: integer `{}` is out of range for {}{}",
        place.key_path(key), place.record, value, range, position_of(node));
}

// Finds an optional sub-table of the root; a value of another type is an error.
Parsed<const toml::table*> optional_table(const toml::table& root, std::string_view key) {
    const toml::node* node = root.get(key);
    // Null without an error means absent, and the caller decides what follows: read_config refuses
    // a missing `broker` but keeps the defaults for the other tables. A pointer returned below
    // belongs to the root's tree and is valid only while that tree lives.
    if (node == nullptr) return nullptr;
    if (const auto* table = node->as_table()) return table;
    return std::unexpected(invalid_type(Place{"Config", ""}, key, *node, "a table"));
}

Parsed<BrokerConfig> read_broker(const toml::table& table) {
    const Place place{"BrokerConfig", "broker"};
    BrokerConfig broker;

    // An absent broker_type leaves the value BrokerConfig starts with; a text that
    // broker_type_from_text does not know is an error, not a fallback to that value.
    auto type_text = optional_string(table, place, "broker_type");
    if (!type_text) return std::unexpected(type_text.error());
    if (*type_text) {
        auto type = broker_type_from_text(**type_text);
        if (!type) {
            return std::unexpected(fmt::format(
                "unknown variant `{}` for key `{}` in struct {}, expected `dxtrade` or `ibkr`{}",
                **type_text, place.key_path("broker_type"), place.record,
                position_of(*table.get("broker_type"))));
        }
        broker.broker_type = *type;
    }

    auto base_url = required_string(table, place, "base_url");
    if (!base_url) return std::unexpected(base_url.error());
    broker.base_url = std::move(*base_url);

    auto gateway = optional_string(table, place, "gateway_address");
    if (!gateway) return std::unexpected(gateway.error());
    broker.gateway_address = std::move(*gateway);

    auto client_id = optional_integer(table, place, "client_id");
    if (!client_id) return std::unexpected(client_id.error());
    if (*client_id) {
        // TOML integers are 64 bits wide, so the range is tested before the cast: 2147483647
        // passes, while 2147483648 is refused instead of wrapping to a negative id.
        const std::int64_t value = **client_id;
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max()) {
            return std::unexpected(out_of_range(place, "client_id", *table.get("client_id"), value,
                                                "a signed 32-bit integer"));
        }
        broker.client_id = static_cast<std::int32_t>(value);
    }

    // A login found in the file is taken into the record, but config_to_toml leaves both keys out,
    // so rewriting the file drops them.
    auto username = optional_string(table, place, "username");
    if (!username) return std::unexpected(username.error());
    broker.username = std::move(*username);

    auto password = optional_string(table, place, "password");
    if (!password) return std::unexpected(password.error());
    broker.password = std::move(*password);
    return broker;
}

Parsed<AccountConfig> read_account(const toml::table& table) {
    const Place place{"AccountConfig", "account"};
    AccountConfig account;
    auto id = optional_string(table, place, "id");
    if (!id) return std::unexpected(id.error());
    account.id = std::move(*id);
    auto allow_live = optional_bool(table, place, "allow_live");
    if (!allow_live) return std::unexpected(allow_live.error());
    // Absent and false come out the same: only an explicit `allow_live = true` sets it.
    account.allow_live = allow_live->value_or(false);
    return account;
}

Parsed<TuiConfig> read_tui(const toml::table& table) {
    const Place place{"TuiConfig", "tui"};
    TuiConfig tui;
    auto refresh = optional_integer(table, place, "refresh_ms");
    if (!refresh) return std::unexpected(refresh.error());
    if (*refresh) {
        // Only the sign needs a test, since every non-negative signed 64-bit value fits the
        // unsigned field. Zero is accepted.
        if (**refresh < 0) {
            return std::unexpected(out_of_range(place, "refresh_ms", *table.get("refresh_ms"),
                                                **refresh, "an unsigned 64-bit integer"));
        }
        tui.refresh_ms = static_cast<std::uint64_t>(**refresh);
    }
    auto debug_log = optional_string(table, place, "debug_log");
    if (!debug_log) return std::unexpected(debug_log.error());
    tui.debug_log = std::move(*debug_log);
    return tui;
}

Parsed<UiConfig> read_ui(const toml::table& table) {
    const Place place{"UiConfig", "ui"};
    UiConfig ui;
    auto quiet = optional_bool(table, place, "quiet");
    if (!quiet) return std::unexpected(quiet.error());
    // Stays an optional, unlike allow_live, so that config_to_toml can tell an unset key from
    // `quiet = false` and write the [ui] table only when the key was set.
    ui.quiet = *quiet;
    return ui;
}

Parsed<HotkeyBinding> read_hotkey(const toml::table& table, std::size_t index) {
    // The index counts from zero, so an error in the third binding names `hotkeys[2]`.
    const Place place{"HotkeyBinding", fmt::format("hotkeys[{}]", index)};
    HotkeyBinding binding;
    auto key = required_string(table, place, "key");
    if (!key) return std::unexpected(key.error());
    binding.key = std::move(*key);
    auto action = required_string(table, place, "action");
    if (!action) return std::unexpected(action.error());
    binding.action = std::move(*action);
    auto quantity = optional_float(table, place, "quantity");
    if (!quantity) return std::unexpected(quantity.error());
    binding.quantity = *quantity;
    auto offset = optional_float(table, place, "price_offset");
    if (!offset) return std::unexpected(offset.error());
    binding.price_offset = *offset;
    return binding;
}

// Absent means the defaults; an empty array means no bindings at all.
Parsed<std::vector<HotkeyBinding>> read_hotkeys(const toml::table& root) {
    const toml::node* node = root.get("hotkeys");
    if (node == nullptr) return default_hotkeys();
    const auto* array = node->as_array();
    if (array == nullptr) {
        return std::unexpected(
            invalid_type(Place{"Config", ""}, "hotkeys", *node, "an array of tables"));
    }
    std::vector<HotkeyBinding> bindings;
    for (std::size_t i = 0; i < array->size(); ++i) {
        const toml::node& element = *array->get(i);
        // `hotkeys = [1]` passes the array test and stops here: key `hotkeys[0]`, expected a
        // table, found an integer.
        const auto* table = element.as_table();
        if (table == nullptr) {
            return std::unexpected(invalid_type(Place{"Config", ""}, fmt::format("hotkeys[{}]", i),
                                                element, "a table"));
        }
        auto binding = read_hotkey(*table, i);
        // One faulty binding fails the whole file; the bindings already read are not returned.
        if (!binding) return std::unexpected(binding.error());
        bindings.push_back(std::move(*binding));
    }
    return bindings;
}

Parsed<Config> read_config(const toml::table& root) {
    Config config;

    auto broker_table = optional_table(root, "broker");
    if (!broker_table) return std::unexpected(broker_table.error());
    // The pointer can be looked at only after the error test above. Of the tables read here, this
    // is the only one whose absence is an error.
    if (*broker_table == nullptr) {
        return std::unexpected(missing_field(Place{"Config", ""}, "broker", nullptr));
    }
    auto broker = read_broker(**broker_table);
    if (!broker) return std::unexpected(broker.error());
    config.broker = std::move(*broker);

    auto account_table = optional_table(root, "account");
    if (!account_table) return std::unexpected(account_table.error());
    if (*account_table) {
        auto account = read_account(**account_table);
        if (!account) return std::unexpected(account.error());
        config.account = std::move(*account);
    }

    auto tui_table = optional_table(root, "tui");
    if (!tui_table) return std::unexpected(tui_table.error());
    if (*tui_table) {
        auto tui = read_tui(**tui_table);
        if (!tui) return std::unexpected(tui.error());
        config.tui = std::move(*tui);
    }

    auto hotkeys = read_hotkeys(root);
    if (!hotkeys) return std::unexpected(hotkeys.error());
    config.hotkeys = std::move(*hotkeys);

    // A root key, so in the file it has to stand before the first table header. Placed under [tui]
    // it would belong to that table and be ignored as unknown.
    auto theme = optional_string(root, Place{"Config", ""}, "theme");
    if (!theme) return std::unexpected(theme.error());
    config.theme = std::move(*theme);

    auto ui_table = optional_table(root, "ui");
    if (!ui_table) return std::unexpected(ui_table.error());
    if (*ui_table) {
        auto ui = read_ui(**ui_table);
        if (!ui) return std::unexpected(ui.error());
        config.ui = std::move(*ui);
    }
    return config;
}

}  // namespace

std::expected<Config, std::string> parse_config_toml(std::string_view text,
                                                     std::string_view source_name) {
    // Malformed TOML arrives as toml::parse_error, which must be caught before its base
    // std::exception, or the line and column would be lost. The second handler turns other
    // standard exceptions from parsing or reading into error texts too.
    try {
        // The tree lives only for this call, which works because the readers copy each string out
        // of it. The source name goes to the parser and is not put into the messages built here.
        toml::table root = toml::parse(text, source_name);
        return read_config(root);
    } catch (const toml::parse_error& error) {
        const auto& begin = error.source().begin;
        return std::unexpected(
            fmt::format("{} (line {}, column {})", error.description(), begin.line, begin.column));
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

}  // namespace corvdesk
