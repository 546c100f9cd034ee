#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/config/config_toml.hpp"
#include "core/util/format.hpp"

namespace corvdesk {
namespace {

using Written = std::expected<std::string, std::string>;

// A TOML basic string. TOML text must be UTF-8, so anything else cannot be written.
Written quoted(std::string_view text, std::string_view key) {
    if (!is_valid_utf8(text)) {
        return std::unexpected(fmt::format("the value of `{}` is not valid UTF-8", key));
    }
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// Longest plain number written; past it the exponent form is used. The reader refuses numbers
// longer than 126 characters, and 1e300 written out has 301 digits: a rewritten file must stay
// readable.
constexpr std::size_t kPlainFloatMax = 32;

// Shortest digits that read back as the same value, with ".0" on whole numbers so that the
// value stays a TOML float; a very large or very small value as "1e+211", "-2.5e-300".
std::string toml_float(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string text = plain_float(value);
    if (text.size() > kPlainFloatMax) {
        std::array<char, 32> digits{};
        const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                           std::chars_format::scientific);
        return std::string(digits.data(), written.ptr);
    }
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

class TomlWriter {
  public:
    void table(std::string_view header) { lines_ += fmt::format("\n[{}]\n", header); }
    void array_table(std::string_view header) { lines_ += fmt::format("\n[[{}]]\n", header); }

    bool string(std::string_view key, std::string_view value) {
        auto text = quoted(value, key);
        if (!text) {
            error_ = text.error();
            return false;
        }
        raw(key, *text);
        return true;
    }
    bool optional_string(std::string_view key, const std::optional<std::string>& value) {
        return !value || string(key, *value);
    }
    void integer(std::string_view key, std::int64_t value) { raw(key, fmt::format("{}", value)); }
    void boolean(std::string_view key, bool value) { raw(key, value ? "true" : "false"); }
    void number(std::string_view key, const std::optional<double>& value) {
        if (value) raw(key, toml_float(*value));
    }
    void raw(std::string_view key, std::string_view value) {
        lines_ += fmt::format("{} = {}\n", key, value);
    }

    const std::string& error() const { return error_; }
    std::string text() const {
        // The first table starts with a blank line; drop it when nothing stands before it.
        return lines_.starts_with('\n') ? lines_.substr(1) : lines_;
    }

  private:
    std::string lines_;
    std::string error_;
};

}  // namespace

std::expected<std::string, std::string> config_to_toml(const Config& config) {
    TomlWriter w;
    auto failed = [&w] { return std::unexpected(w.error()); };

    // Top-level keys before the first table header.
    if (!w.optional_string("theme", config.theme)) return failed();
    // Written out so that a deliberate "no bindings" does not turn into the defaults.
    if (config.hotkeys.empty()) w.raw("hotkeys", "[]");

    const BrokerConfig& broker = config.broker;
    w.table("broker");
    w.raw("broker_type", fmt::format("\"{}\"", text_name(broker.broker_type)));
    if (!w.string("base_url", broker.base_url)) return failed();
    if (!w.optional_string("gateway_address", broker.gateway_address)) return failed();
    if (broker.client_id) w.integer("client_id", *broker.client_id);

    w.table("account");
    if (!w.optional_string("id", config.account.id)) return failed();
    w.boolean("allow_live", config.account.allow_live);

    w.table("tui");
    if (config.tui.refresh_ms >
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(
            fmt::format("the value of `refresh_ms` ({}) is too large for a TOML integer",
                        config.tui.refresh_ms));
    }
    w.integer("refresh_ms", static_cast<std::int64_t>(config.tui.refresh_ms));
    if (!w.optional_string("debug_log", config.tui.debug_log)) return failed();

    for (const HotkeyBinding& binding : config.hotkeys) {
        w.array_table("hotkeys");
        if (!w.string("key", binding.key)) return failed();
        if (!w.string("action", binding.action)) return failed();
        w.number("quantity", binding.quantity);
        w.number("price_offset", binding.price_offset);
    }

    // Only when set, so that a file without the table is written back as it was.
    if (config.ui.quiet) {
        w.table("ui");
        w.boolean("quiet", *config.ui.quiet);
    }
    return w.text();
}

}  // namespace corvdesk
