/*
 * Checks that TagName and TagOf undo each other for every listed tag, and that other names map to
 * kUnknown.
 */
#include "base/html/tag.h"

#include <gtest/gtest.h>

namespace base::html {
namespace {

TEST(TagTest, EveryTagsNameLeadsBackToIt) {
  for (int i = 1; i <= static_cast<int>(Tag::kLast); ++i) {
    auto tag = static_cast<Tag>(i);
    ASSERT_FALSE(TagName(tag).empty()) << i;
    EXPECT_EQ(TagOf(TagName(tag)), tag) << TagName(tag);
  }
}

TEST(TagTest, NamesOutsideTheListAreUnknown) {
  // "tabl" and "tables" sit one letter either side of "table", so a prefix match would fail here.
  for (const char* name : {"", "DIV", "my-widget", "h7", "aa", "zzz", "tabl", "tables"}) {
    EXPECT_EQ(TagOf(name), Tag::kUnknown) << name;
  }
  EXPECT_EQ(TagName(Tag::kUnknown), "");
}

}  // namespace
}  // namespace base::html
