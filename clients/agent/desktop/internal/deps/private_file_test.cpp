#include "clients/agent/desktop/internal/deps/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace desktop::deps {
namespace {

namespace fs = std::filesystem;

TEST(PrivateFileTest, OwnerOnlyAndRemovedWithItsFolder) {
  fs::path where;
  {
    auto file = PrivateFile::Create(fs::temp_directory_path(), "install.sh", "echo hi\n");
    ASSERT_TRUE(file.has_value()) << file.error().message();
    where = file->path();
    std::ifstream in(where);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "echo hi\n");
    struct stat st;
    ASSERT_EQ(::stat(where.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(where.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    PrivateFile moved = std::move(*file);
    EXPECT_TRUE(fs::exists(where));
  }
  EXPECT_FALSE(fs::exists(where));
  EXPECT_FALSE(fs::exists(where.parent_path()));
}

TEST(PrivateFileTest, MissingParentFails) {
  EXPECT_FALSE(PrivateFile::Create("/nonexistent/zk", "x", "y").has_value());
}

}  // namespace
}  // namespace desktop::deps
