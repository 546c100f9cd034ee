#include <gtest/gtest.h>

#include "core/config/config_toml.hpp"

namespace corvdesk {
namespace {

TEST(ConfigToml, OnlyBaseUrlGivesEveryDefault) {
    auto config = parse_config_toml("[broker]\nbase_url = \"https://trade.example.com\"\n", "c");
    ASSERT_TRUE(config) << config.error();
    Config expected;
    expected.broker.base_url = "https://trade.example.com";
    expected.hotkeys = default_hotkeys();
    EXPECT_EQ(*config, expected);
    EXPECT_EQ(config->broker.broker_type, BrokerType::Dxtrade);
    EXPECT_EQ(config->tui.refresh_ms, 100u);
    EXPECT_FALSE(config->account.allow_live);
    ASSERT_EQ(config->hotkeys.size(), 6u);
    EXPECT_EQ(config->hotkeys[2], (HotkeyBinding{"Alt+1", "limit_sell", 1.0, 0.05}));
    EXPECT_EQ(config->hotkeys[5], (HotkeyBinding{"Shift+X", "close_position", {}, {}}));
}

TEST(ConfigToml, ReadsEveryKey) {
    auto config = parse_config_toml(R"(theme = "dark"
hotkeys = [{ key = "F1", action = "limit_buy", quantity = 3, price_offset = -0.5 }]
[broker]
broker_type = "ibkr"
base_url = "https://trade.example.com"
gateway_address = "127.0.0.1:4002"
client_id = -2147483648
username = "u"
password = "p"
unknown_key = 1
[account]
id = "ACC-1"
allow_live = true
[tui]
refresh_ms = 250
debug_log = "/tmp/tui.log"
[ui]
quiet = false
)",
                                    "c");
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->theme, "dark");
    EXPECT_EQ(config->broker.broker_type, BrokerType::Ibkr);
    EXPECT_EQ(config->broker.gateway_address, "127.0.0.1:4002");
    EXPECT_EQ(config->broker.client_id, -2147483648);
    EXPECT_EQ(config->broker.username, "u");
    EXPECT_EQ(config->broker.password, "p");
    EXPECT_EQ(config->account.id, "ACC-1");
    EXPECT_TRUE(config->account.allow_live);
    EXPECT_EQ(config->tui.refresh_ms, 250u);
    EXPECT_EQ(config->tui.debug_log, "/tmp/tui.log");
    EXPECT_EQ(config->ui.quiet, false);
    ASSERT_EQ(config->hotkeys.size(), 1u);
    EXPECT_EQ(config->hotkeys[0], (HotkeyBinding{"F1", "limit_buy", 3.0, -0.5}));
}

TEST(ConfigToml, EmptyHotkeyArrayMeansNoBindings) {
    auto config = parse_config_toml("hotkeys = []\n[broker]\nbase_url = \"u\"\n", "c");
    ASSERT_TRUE(config) << config.error();
    EXPECT_TRUE(config->hotkeys.empty());
}

struct RejectCase {
    const char* name;
    const char* text;
    const char* error_part;
};

class ConfigTomlRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(ConfigTomlRejects, WithAMessageNamingTheProblem) {
    auto config = parse_config_toml(GetParam().text, "c");
    ASSERT_FALSE(config);
    EXPECT_NE(config.error().find(GetParam().error_part), std::string::npos) << config.error();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigTomlRejects,
    ::testing::Values(
        RejectCase{"NoBroker", "theme = \"x\"\n", "missing field `broker` in struct Config"},
        RejectCase{"NoBaseUrl", "[broker]\nbroker_type = \"dxtrade\"\n",
                   "missing field `base_url` in struct BrokerConfig"},
        RejectCase{"UpperCaseBrokerType", "[broker]\nbase_url = \"u\"\nbroker_type = \"IBKR\"\n",
                   "unknown variant `IBKR`"},
        RejectCase{"ClientIdAboveInt32", "[broker]\nbase_url = \"u\"\nclient_id = 2147483648\n",
                   "integer `2147483648` is out of range for a signed 32-bit integer"},
        RejectCase{"ClientIdBelowInt32", "[broker]\nbase_url = \"u\"\nclient_id = -2147483649\n",
                   "out of range"},
        RejectCase{"BaseUrlNotString", "[broker]\nbase_url = 5\n",
                   "invalid type for key `broker.base_url` in struct BrokerConfig: expected a "
                   "string, found an integer (line 2, column 12)"},
        RejectCase{"AllowLiveNotBool", "[broker]\nbase_url = \"u\"\n[account]\nallow_live = 1\n",
                   "struct AccountConfig"},
        RejectCase{"NegativeRefresh", "[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = -1\n",
                   "struct TuiConfig"},
        RejectCase{"QuietNotBool", "[broker]\nbase_url = \"u\"\n[ui]\nquiet = \"yes\"\n",
                   "invalid type for key `ui.quiet` in struct UiConfig: expected a boolean"},
        RejectCase{"BrokerNotTable", "broker = \"x\"\n", "expected a table, found a string"},
        RejectCase{"HotkeyWithoutAction", "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"F1\"\n",
                   "missing field `action` in struct HotkeyBinding at `hotkeys[0]`"},
        RejectCase{"HotkeyQuantityText",
                   "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"a\"\naction = \"b\"\n"
                   "quantity = \"1\"\n",
                   "expected a float, found a string"},
        RejectCase{"HotkeysNotArray", "hotkeys = 1\n[broker]\nbase_url = \"u\"\n",
                   "expected an array of tables"},
        RejectCase{"RepeatedKey", "[broker]\nbase_url = \"u\"\nbase_url = \"v\"\n", "line 3"},
        RejectCase{"SyntaxError", "[broker\n", "line 1"}),
    [](const auto& info) { return info.param.name; });

Config full_config() {
    Config config;
    config.broker = {BrokerType::Ibkr, "https://trade.example.com/a\"b\\c",
                     "127.0.0.1:4002", 7,
                     std::nullopt,     std::nullopt,
                     std::nullopt,     std::nullopt};
    config.account = {"ACC \u00e9\t1", true};
    config.tui = {5, "/tmp/log\nfile"};
    config.hotkeys = {{"Shift+!", "limit_buy", 1.0, std::nullopt},
                      {"Alt+1", "limit_sell", 0.1, 1e21},
                      {"x", "y", -0.0, 2.5}};
    config.theme = "";
    config.ui.quiet = true;
    return config;
}

TEST(ConfigTomlWrite, RoundTripsEveryValue) {
    for (Config config : {full_config(), Config{}}) {
        if (config.broker.base_url.empty()) config.broker.base_url = "u";  // hotkeys = []
        auto text = config_to_toml(config);
        ASSERT_TRUE(text) << text.error();
        auto back = parse_config_toml(*text, "c");
        ASSERT_TRUE(back) << back.error() << "\n" << *text;
        EXPECT_EQ(*back, config) << *text;
    }
}

// Written out in full, 1e211 has 212 digits, more than the reader takes: a rewritten file would
// no longer load. Such values are written with an exponent; ordinary ones stay plain.
TEST(ConfigTomlWrite, ExtremeFloatsStayReadable) {
    Config config;
    config.broker.base_url = "u";
    config.hotkeys = {{"a", "b", 1e211, -2.5e-300},
                      {"c", "d", 4.9406564584124654e-324, 1.7976931348623157e308},
                      {"e", "f", 1e21, 0.000123}};
    auto text = config_to_toml(config);
    ASSERT_TRUE(text) << text.error();
    EXPECT_NE(text->find("quantity = 1e+211\nprice_offset = -2.5e-300\n"), std::string::npos)
        << *text;
    EXPECT_NE(text->find("quantity = 1000000000000000000000.0\nprice_offset = 0.000123\n"),
              std::string::npos)
        << *text;
    auto back = parse_config_toml(*text, "c");
    ASSERT_TRUE(back) << back.error() << "\n" << *text;
    EXPECT_EQ(*back, config);
}

TEST(ConfigTomlWrite, SchemaOrderShortFloatsAndNoCredentials) {
    Config config;
    config.broker.base_url = "https://trade.example.com";
    config.broker.username = "user";
    config.broker.password = "secret";
    config.broker.override_password = "secret2";
    config.hotkeys = default_hotkeys();
    config.theme = "dark";
    auto text = config_to_toml(config);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, R"(theme = "dark"

[broker]
broker_type = "dxtrade"
base_url = "https://trade.example.com"

[account]
allow_live = false

[tui]
refresh_ms = 100

[[hotkeys]]
key = "Shift+!"
action = "limit_buy"
quantity = 1.0

[[hotkeys]]
key = "Shift+@"
action = "limit_buy"
quantity = 2.0

[[hotkeys]]
key = "Alt+1"
action = "limit_sell"
quantity = 1.0
price_offset = 0.05

[[hotkeys]]
key = "Alt+2"
action = "limit_sell"
quantity = 2.0
price_offset = 0.05

[[hotkeys]]
key = "Shift+C"
action = "close_half"

[[hotkeys]]
key = "Shift+X"
action = "close_position"
)");
}

TEST(ConfigTomlWrite, RefusesTextThatIsNotUtf8) {
    Config config;
    config.broker.base_url = "bad\xff";
    auto text = config_to_toml(config);
    ASSERT_FALSE(text);
    EXPECT_NE(text.error().find("base_url"), std::string::npos);
}

}  // namespace
}  // namespace corvdesk
