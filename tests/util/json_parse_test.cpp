/*
 * Pins down JSON parsing and dumping through small literal inputs: repeated keys are reported per
 * object, bad text comes back as a falsy result rather than an exception, and nesting depth is
 * capped.
 */
#include "core/util/json_parse.hpp"

#include <gtest/gtest.h>

namespace corvdesk {
namespace {

TEST(ParseJson, ReportsRepeatedKeyPerObject) {
    const auto parsed = parse_json(R"({"a":1,"inner":{"b":1,"b":2},"list":[{"c":1,"c":3}]})");
    ASSERT_TRUE(parsed) << parsed.error();
    // The outer object repeats nothing itself, so repeats in nested objects must not surface here.
    EXPECT_EQ(repeated_key(*parsed), std::nullopt);
    EXPECT_EQ(repeated_key((*parsed)["inner"]), "b");
    EXPECT_EQ(repeated_key((*parsed)["list"][0]), "c");

    const auto clean = without_bookkeeping(*parsed);
    EXPECT_EQ(repeated_key(clean["inner"]), std::nullopt);
    EXPECT_EQ(clean["inner"].size(), 1u);
    // The last value wins, so b is 2 and c is 3, and dumping the uncleaned tree still shows no
    // bookkeeping.
    EXPECT_EQ(dump_compact(*parsed), R"({"a":1,"inner":{"b":2},"list":[{"c":3}]})");
}

TEST(ParseJson, TopLevelRepeatIsReported) {
    const auto parsed = parse_json(R"({"orderId":"1","orderId":"2"})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(repeated_key(*parsed), "orderId");
}

TEST(ParseJson, FailuresAreValues) {
    // The fourth text is well formed except for byte 0xFF, which is never valid in UTF-8.
    for (const char* text : {"{", "", "[1,]", "{\"a\":\"\xff\"}", "nul"}) {
        EXPECT_FALSE(parse_json(text)) << text;
    }
}

TEST(ParseJson, RefusesNestingDeeperThanTheLimit) {
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    EXPECT_TRUE(parse_json(nested(kMaxJsonDepth)).has_value());
    EXPECT_FALSE(parse_json(nested(kMaxJsonDepth + 1)).has_value());
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(nesting_within("[\"" + std::string(2000, '[') + "\\\"\"]"));
    EXPECT_FALSE(nesting_within(std::string(60000, '{')));
}

TEST(DumpJson, KeepsOrderAndSurvivesInvalidUtf8) {
    nlohmann::ordered_json value = {{"z", 1}, {"a", {1, 2}}, {"bad", std::string("x\xff")}};
    // The stray 0xFF becomes U+FFFD, written as the bytes EF BF BD, instead of making the dump
    // throw.
    EXPECT_EQ(dump_compact(value), "{\"z\":1,\"a\":[1,2],\"bad\":\"x\xef\xbf\xbd\"}");
    EXPECT_EQ(dump_indented(nlohmann::ordered_json{{"k", 100.0}}), "{\n  \"k\": 100.0\n}");
}

}  // namespace
}  // namespace corvdesk
