/*
 * Pins the header sets that the builder functions produce for the different kinds of request. A
 * table compares the complete list of names in order for each set, and the tests after it check
 * single values in the xhr set and the login page set. The builders are plain functions of their
 * arguments here, so no simulator is needed and each expectation follows from the strings passed
 * in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dxtrade/http/header_sets.hpp"

namespace corvdesk::dxtrade {
namespace {

// Keeps order and duplicates, so comparing the result with a list catches a header that is
// missing, added, repeated or moved.
std::vector<std::string> names(const HeaderList& headers) {
    std::vector<std::string> out;
    for (const auto& h : headers) out.push_back(h.name);
    return out;
}

// Compares names with exact case and returns the first match. The "<absent>" marker keeps a
// missing header apart from one that is present with an empty value.
std::string value_of(const HeaderList& headers, const std::string& name) {
    for (const auto& h : headers) {
        if (h.name == name) return h.value;
    }
    return "<absent>";
}

struct SetCase {
    const char* label;
    HeaderList headers;
    std::vector<std::string> expected_names;
};

// Makes GoogleTest print the label of a failing case instead of the struct.
void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.label;
}

class HeaderSetTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(HeaderSetTest, NamesInTableOrder) {
    EXPECT_EQ(names(GetParam().headers), GetParam().expected_names);
}

// Has no trailing slash, which matters for the Origin and Referer checks below.
const std::string kBase = "https://trade.example";

// The sets shrink step by step. The account switch has the xhr names without
// X-Atmosphere-tracking-id, and the login post also lacks X-CSRF-Token. The login page takes no
// arguments and has no Cookie, Origin or Referer, and the settings request carries three headers
// only.
INSTANTIATE_TEST_SUITE_P(
    HttpHeaderSets, HeaderSetTest,
    ::testing::Values(
        SetCase{"xhr",
                xhr_headers(kBase, "tok", "trk", "a=1"),
                {"Content-Type", "Accept", "Accept-Language", "Accept-Encoding", "X-Requested-With",
                 "X-CSRF-Token", "X-Atmosphere-tracking-id", "Sec-CH-UA", "Sec-CH-UA-Mobile",
                 "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site",
                 "Origin", "Referer", "Cookie"}},
        SetCase{
            "account_switch",
            account_switch_headers(kBase, "tok", "a=1"),
            {"Content-Type", "Accept", "Accept-Language", "Accept-Encoding", "X-Requested-With",
             "X-CSRF-Token", "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform",
             "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site", "Origin", "Referer", "Cookie"}},
        SetCase{"login_post",
                login_post_headers(kBase, "a=1"),
                {"Content-Type", "Accept", "Accept-Language", "Accept-Encoding", "X-Requested-With",
                 "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest",
                 "Sec-Fetch-Mode", "Sec-Fetch-Site", "Origin", "Referer", "Cookie"}},
        SetCase{"login_page",
                login_page_headers(),
                {"Accept", "Accept-Language", "Accept-Encoding", "Sec-CH-UA", "Sec-CH-UA-Mobile",
                 "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site",
                 "Sec-Fetch-User", "Upgrade-Insecure-Requests"}},
        SetCase{"settings_put",
                settings_put_headers("tok", "a=1"),
                {"Content-Type", "X-CSRF-Token", "Cookie"}}),
    [](const auto& info) { return std::string(info.param.label); });

// The token, tracking id and cookie text are passed through unchanged, and the other values
// checked here are fixed or built from the base address.
TEST(HeaderSets, XhrValuesComeFromTheSession) {
    const HeaderList headers = xhr_headers(kBase, "tok", "trk", "a=1; b=2");
    EXPECT_EQ(value_of(headers, "Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(value_of(headers, "Accept"), "*/*");
    EXPECT_EQ(value_of(headers, "Accept-Encoding"), "gzip, deflate, br, zstd");
    EXPECT_EQ(value_of(headers, "X-CSRF-Token"), "tok");
    EXPECT_EQ(value_of(headers, "X-Atmosphere-tracking-id"), "trk");
    EXPECT_EQ(value_of(headers, "Sec-CH-UA"),
              R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")");
    // The double quotes belong to the header value itself.
    EXPECT_EQ(value_of(headers, "Sec-CH-UA-Platform"), R"("Linux")");
    EXPECT_EQ(value_of(headers, "Sec-Fetch-Site"), "same-origin");
    EXPECT_EQ(value_of(headers, "Origin"), kBase);
    EXPECT_EQ(value_of(headers, "Referer"), kBase + "/");
    EXPECT_EQ(value_of(headers, "Cookie"), "a=1; b=2");
}

// An empty token, tracking id or cookie text does not drop its header. If it did, value_of would
// return "<absent>" and these checks would fail.
TEST(HeaderSets, EmptySessionValuesAreStillPresent) {
    const HeaderList headers = xhr_headers(kBase, "", "", "");
    EXPECT_EQ(value_of(headers, "X-CSRF-Token"), "");
    EXPECT_EQ(value_of(headers, "X-Atmosphere-tracking-id"), "");
    EXPECT_EQ(value_of(headers, "Cookie"), "");
}

// These values describe a top-level page load started by the user, unlike the xhr set, whose
// Sec-Fetch-Site is same-origin.
TEST(HeaderSets, LoginPageIsABrowserNavigation) {
    const HeaderList headers = login_page_headers();
    EXPECT_EQ(value_of(headers, "Accept"),
              "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
              "image/apng,*/*;q=0.8");
    EXPECT_EQ(value_of(headers, "Sec-Fetch-Dest"), "document");
    EXPECT_EQ(value_of(headers, "Sec-Fetch-Mode"), "navigate");
    EXPECT_EQ(value_of(headers, "Sec-Fetch-Site"), "none");
    EXPECT_EQ(value_of(headers, "Sec-Fetch-User"), "?1");
    EXPECT_EQ(value_of(headers, "Upgrade-Insecure-Requests"), "1");
}

}  // namespace
}  // namespace corvdesk::dxtrade
