#include <gtest/gtest.h>

#include <map>

#include "core/config/config_path.hpp"

namespace corvdesk {
namespace {

struct PathCase {
    const char* name;
    std::map<std::string, std::string> env;
    const char* expected;  // nullptr: no folder can be determined
};

class DefaultConfigPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(DefaultConfigPath, FollowsTheEnvironment) {
    const auto& env = GetParam().env;
    auto path = config_path_from_env([&](const char* name) -> std::optional<std::string> {
        auto found = env.find(name);
        if (found == env.end()) return std::nullopt;
        return found->second;
    });
    if (GetParam().expected) {
        ASSERT_TRUE(path) << path.error();
        EXPECT_EQ(path->string(), GetParam().expected);
    } else {
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error(), "Cannot determine APPDATA directory");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultConfigPath,
    ::testing::Values(
        PathCase{"AppdataFirst",
                 {{"APPDATA", "/a"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}},
                 "/a/corvdesk/config.toml"},
        PathCase{"XdgNext", {{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/x/corvdesk/config.toml"},
        PathCase{"HomeLast", {{"HOME", "/h"}}, "/h/.config/corvdesk/config.toml"},
        PathCase{"EmptyAndRelativeSkipped",
                 {{"APPDATA", ""}, {"XDG_CONFIG_HOME", "rel"}, {"HOME", "/h"}},
                 "/h/.config/corvdesk/config.toml"},
        PathCase{"NotUtf8Skipped",
                 {{"APPDATA", "/\xff"}, {"HOME", "/h"}},
                 "/h/.config/corvdesk/config.toml"},
        PathCase{"Nothing", {}, nullptr}, PathCase{"OnlyEmpty", {{"HOME", ""}}, nullptr}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvdesk
