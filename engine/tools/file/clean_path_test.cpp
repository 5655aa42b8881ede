#include "engine/tools/file/clean_path.h"

#include <gtest/gtest.h>

namespace engine::tools {
namespace {

TEST(CleanPathTest, LexicalRules) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"..", ".."},
      {"../..", "../.."},
      {"../../abc", "../../abc"},
      {"abc", "abc"},
      {"a/b/c", "a/b/c"},
      {"/", "/"},
      {"//", "/"},
      {"/abc", "/abc"},
      {"abc/", "abc"},
      {"/abc/", "/abc"},
      {"abc//def//ghi", "abc/def/ghi"},
      {"//abc//", "/abc"},
      {"abc/./def", "abc/def"},
      {"/./abc/def", "/abc/def"},
      {"abc/.", "abc"},
      {"./abc", "abc"},
      {"abc/def/ghi/../jkl", "abc/def/jkl"},
      {"abc/def/../ghi/../jkl", "abc/jkl"},
      {"abc/def/..", "abc"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"/..", "/"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"abc/./../def", "def"},
      {"abc/../../././../def", "../../def"},
      {"a/.../b", "a/.../b"},
      {"..abc/.x/", "..abc/.x"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << "\"" << c.in << "\"";
}

TEST(CleanPathTest, JoinCleans) {
  EXPECT_EQ(JoinPath(".", "a.txt"), "a.txt");
  EXPECT_EQ(JoinPath("/", "a.txt"), "/a.txt");
  EXPECT_EQ(JoinPath("/tmp/x", "a.txt"), "/tmp/x/a.txt");
  EXPECT_EQ(JoinPath("..", "a"), "../a");
  EXPECT_EQ(JoinPath("", "a/"), "a");
}

}  // namespace
}  // namespace engine::tools
