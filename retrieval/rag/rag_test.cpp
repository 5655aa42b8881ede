// The facade opens a working store.
#include "retrieval/rag/rag.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/testing/temp_dir.h"

namespace retrieval::rag {
namespace {

TEST(NewStorageTest, OpensAWorkingStoreInANewFolder) {
  base::testing::ScopedTempDir temp("rag");
  std::filesystem::path dir = temp.path();

  // Nothing in the test makes "knowledge", so opening the store has to create the folder before
  // the database file.
  auto store = NewStorage(dir / "knowledge" / "db.sqlite");
  ASSERT_TRUE(store.has_value()) << store.error().message();
  storage::Document doc{.name = "a.md", .file_path = "/tmp/a.md", .doc_type = "notes"};
  ASSERT_TRUE((*store)->CreateDocument(doc).has_value());
  auto count = (*store)->CountDocuments({});
  // Checked with ASSERT because the next line reads the value.
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(*count, 1);
  EXPECT_TRUE((*store)->Close().has_value());
}

TEST(NewStorageTest, FailsWithoutAStoreWhenTheFolderCannotBeMade) {
  // On Linux /proc/version is a file, so no folder can be made beneath it, even by root.
  auto store = NewStorage("/proc/version/knowledge/db.sqlite");
  ASSERT_FALSE(store.has_value());
  // rfind with position 0 matches only at the start, leaving the rest of the message free.
  EXPECT_EQ(store.error().message().rfind("failed to create directory: ", 0), 0u)
      << store.error().message();
}

}  // namespace
}  // namespace retrieval::rag
