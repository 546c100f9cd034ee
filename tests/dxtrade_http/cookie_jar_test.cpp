/*
 * Checks how Set-Cookie reply headers are folded into a map from cookie name to value, and how
 * that map is turned back into the text of a Cookie request header. A table of cases starts from a
 * jar that already holds A=0, so each case shows both what is added and what is left alone.
 * Separate tests cover the matching of header names, the rendering, and the shared CookieJar,
 * which applies the same merge and rendering to a map it owns.
 */
#include <gtest/gtest.h>

#include "core/dxtrade/http/cookie_jar.hpp"

namespace corvdesk::dxtrade {
namespace {

struct MergeCase {
    const char* label;
    std::vector<std::string> set_cookies;  // applied in order to a jar holding A=0
    CookieMap expected;
};

// GoogleTest finds this overload by argument type and prints the label in place of a dump of the
// struct.
void PrintTo(const MergeCase& c, std::ostream* os) {
    *os << c.label;
}

class MergeSetCookies : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeSetCookies, FoldsIntoTheJar) {
    CookieMap jar{{"A", "0"}};
    HeaderList headers;
    // Each value becomes a header of its own, so the order in the case is the order of merging.
    for (const auto& value : GetParam().set_cookies) headers.push_back({"set-cookie", value});
    merge_set_cookies(jar, headers);
    EXPECT_EQ(jar, GetParam().expected);
}

// For "  B c  =  d e ; Path=/" the text from the semicolon on is dropped, the rest is split at the
// first equals sign, and both halves lose their outer blanks: "B c" maps to "d e".
INSTANTIATE_TEST_SUITE_P(
    SetCookieRules, MergeSetCookies,
    ::testing::Values(MergeCase{"attributes_ignored", {"A=1; Path=/; HttpOnly"}, {{"A", "1"}}},
                      MergeCase{"later_value_replaces", {"A=1", "A=2"}, {{"A", "2"}}},
                      MergeCase{"empty_value_kept", {"A="}, {{"A", ""}}},
                      MergeCase{"flag_without_equals_skipped", {"flag"}, {{"A", "0"}}},
                      MergeCase{"blanks_trimmed_inner_kept",
                                {"  B c  =  d e ; Path=/"},
                                {{"A", "0"}, {"B c", "d e"}}},
                      MergeCase{"split_at_first_equals", {"C=a=b"}, {{"A", "0"}, {"C", "a=b"}}},
                      MergeCase{"new_name_added", {"S=x; Secure"}, {{"A", "0"}, {"S", "x"}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(MergeSetCookies, OnlySetCookieHeadersCountAndCaseDoesNot) {
    CookieMap jar;
    merge_set_cookies(jar, {{"Set-Cookie", "X=1"}, {"cookie", "Y=2"}, {"SET-COOKIE", "Z=3"}});
    EXPECT_EQ(jar, (CookieMap{{"X", "1"}, {"Z", "3"}}));
}

TEST(CookieHeader, RendersEveryEntry) {
    EXPECT_EQ(cookie_header({}), "");
    EXPECT_EQ(cookie_header({{"a", "1"}}), "a=1");
    const std::string two = cookie_header({{"a", "1"}, {"b", ""}});
    // Either order passes, because the test does not rely on the iteration order of the map.
    EXPECT_TRUE(two == "a=1; b=" || two == "b=; a=1") << two;
}

TEST(CookieNames, TakesTheNamesOnly) {
    EXPECT_EQ(cookie_names(""), std::vector<std::string>{});
    // A name ends at the first equals sign, so b=x=y gives b.
    EXPECT_EQ(cookie_names("a=1; b=x=y; c="), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(CookieJar, SharedJarMergesAndRenders) {
    CookieJar jar;
    jar.merge({{"set-cookie", "S=1"}});
    EXPECT_EQ(jar.header(), "S=1");
    // The callback edits the jar's own map, not a copy, as the snapshot shows.
    jar.with_lock([](CookieMap& cookies) { cookies["S"] = "2"; });
    EXPECT_EQ(jar.snapshot(), (CookieMap{{"S", "2"}}));
}

}  // namespace
}  // namespace corvdesk::dxtrade
