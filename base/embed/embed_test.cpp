/*
 * Checks a FileSet generated from a test folder tree: its listing order, its contents byte for
 * byte, and lookup by exact path. TestTree returns the generated set, which the tests read through
 * files() and Find; the last test uses a default-constructed set instead.
 */
#include "base/embed/embed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Generated from testdata/tree by zk_embed (see CMakeLists.txt).
base::embed::FileSet TestTree();

namespace base::embed {
namespace {

TEST(EmbedTest, ListsVisibleFilesSortedByPath) {
  std::vector<std::string> paths;
  for (const File& f : TestTree().files()) paths.emplace_back(f.Path());
  // Comparing the whole list catches an extra file as well as a wrong order, which would break the
  // binary search in Find.
  EXPECT_EQ(paths, (std::vector<std::string>{"tree/a.txt", "tree/empty", "tree/sub/bytes.bin",
                                             "tree/with space.txt"}));
}

TEST(EmbedTest, KeepsEveryByte) {
  std::string want;
  // Each byte value rising, then falling, then text: 256 + 256 + 4 = 516 bytes. The very first is
  // zero, so a size measured up to a NUL would come out as 0.
  for (int i = 0; i < 256; ++i) want.push_back(static_cast<char>(i));
  for (int i = 255; i >= 0; --i) want.push_back(static_cast<char>(i));
  want += "tail";
  const File* f = TestTree().Find("tree/sub/bytes.bin");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Data(), want);
  EXPECT_EQ(f->bytes[f->size], 0) << "data is followed by a NUL";
}

TEST(EmbedTest, FindsExactPathsOnly) {
  FileSet set = TestTree();
  struct Case {
    const char* path;
    const char* data;  // nullptr: not found
  };
  for (const Case& c : {
           Case{"tree/a.txt", "hello, embed\n"},
           Case{"tree/with space.txt", "spaced \"name\"\n"},
           Case{"tree/empty", ""},
           Case{"tree/.hidden", nullptr},
           Case{"tree/__pycache__/x.pyc", nullptr},
           Case{"tree", nullptr},
           Case{"tree/a.tx", nullptr},
           Case{"a.txt", nullptr},
           Case{"", nullptr},
       }) {
    const File* f = set.Find(c.path);
    if (c.data == nullptr) {
      EXPECT_EQ(f, nullptr) << c.path;
    } else {
      ASSERT_NE(f, nullptr) << c.path;
      EXPECT_EQ(f->Data(), c.data) << c.path;
    }
  }
}

TEST(EmbedTest, EmptySetFindsNothing) {
  FileSet empty;
  EXPECT_TRUE(empty.empty());
  // The search over an empty span returns end(), which Find must test before reading a path.
  EXPECT_EQ(empty.Find("tree/a.txt"), nullptr);
}

}  // namespace
}  // namespace base::embed
