#include "core/util/small_list.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace corvdesk {
namespace {

using Texts = SmallList<std::string, 1>;

// Strings longer than the short-string buffer, so a lost or doubled element shows as a wrong
// text or a fault under the sanitizers.
std::string text(int i) {
    return "element number " + std::to_string(i) + " of the list";
}

Texts filled(int count) {
    Texts list;
    for (int i = 0; i < count; ++i) list.push_back(text(i));
    return list;
}

std::vector<std::string> expected(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(text(i));
    return out;
}

// Inline (0 or 1 element) and on the heap (grown past it): every way of handing a list on keeps
// its elements, in order, and leaves a moved-from list empty and usable.
TEST(SmallList, KeepsItsElementsWhenCopiedMovedAndConverted) {
    for (const int count : {0, 1, 2, 5}) {
        Texts list = filled(count);
        EXPECT_EQ(std::vector<std::string>(list), expected(count)) << count;

        Texts copy = list;
        EXPECT_EQ(copy, list) << count;

        Texts moved = std::move(list);
        EXPECT_EQ(std::vector<std::string>(moved), expected(count)) << count;
        EXPECT_TRUE(list.empty()) << count;  // NOLINT(bugprone-use-after-move): defined empty
        list.push_back("again");
        EXPECT_EQ(list.front(), "again");

        Texts assigned = filled(3);
        assigned = std::move(moved);
        EXPECT_EQ(std::vector<std::string>(assigned), expected(count)) << count;
        assigned = copy;
        EXPECT_EQ(assigned, copy) << count;

        const std::vector<std::string> taken = std::move(copy);
        EXPECT_EQ(taken, expected(count)) << count;
        EXPECT_TRUE(copy.empty()) << count;  // NOLINT(bugprone-use-after-move)
    }
}

// Appending an element of the list itself while it grows copies it before the old storage goes.
TEST(SmallList, AppendsItsOwnElementWhileGrowing) {
    Texts list = filled(1);
    for (int i = 0; i < 4; ++i) list.push_back(list.front());
    ASSERT_EQ(list.size(), 5u);
    for (const auto& item : list) EXPECT_EQ(item, text(0));
}

}  // namespace
}  // namespace corvdesk
