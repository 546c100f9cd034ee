#include "core/diag/redact.hpp"

#include <gtest/gtest.h>

namespace corvdesk {
namespace {

TEST(Redact, ReplacesEverySecretEverywhere) {
    const struct {
        std::string text;
        std::initializer_list<std::string_view> secrets;
        std::string redacted;
    } cases[] = {
        {"csrf=tok&again=tok", {"tok"}, "csrf=<redacted>&again=<redacted>"},
        {"user=bob pw=hunter2 sid=abc",
         {"hunter2", "abc", ""},
         "user=bob pw=<redacted> sid=<redacted>"},
        {"nothing here", {}, "nothing here"},
        {"aaaa", {"aa"}, "<redacted><redacted>"},
        {"x", {"redacted"}, "x"},
        // A secret that begins with a shorter one is hidden whole, whatever the order given.
        {"pw=abcdef", {"abc", "abcdef"}, "pw=<redacted>"},
        {"a=abc b=act", {"abc", "act"}, "a=<redacted> b=<redacted>"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.text, c.secrets), c.redacted);
}

}  // namespace
}  // namespace corvdesk
