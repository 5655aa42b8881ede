#include "base/fs/file_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "base/testing/temp_dir.h"

namespace base::fs {
namespace {

TEST(FileLockTryAcquireTest, FailsToGetALockAnotherHolderHasAndGetsItOnceReleased) {
  base::testing::ScopedTempDir dir("zk-file-lock");
  std::filesystem::path path = dir.Path("instance.lock");
  {
    Result<FileLock> held = FileLock::Acquire(path);
    ASSERT_TRUE(held.has_value()) << held.error().message();
    Result<std::optional<FileLock>> second = FileLock::TryAcquire(path);
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_FALSE(second->has_value()) << "two holders of one lock";
  }
  Result<std::optional<FileLock>> after = FileLock::TryAcquire(path);
  ASSERT_TRUE(after.has_value()) << after.error().message();
  EXPECT_TRUE(after->has_value()) << "the released lock was not free";
  // A lock taken without waiting is held like any other.
  Result<std::optional<FileLock>> third = FileLock::TryAcquire(path);
  ASSERT_TRUE(third.has_value());
  EXPECT_FALSE(third->has_value());
}

TEST(FileLockTryAcquireTest, RefusesALinkAtThePath) {
  base::testing::ScopedTempDir dir("zk-file-lock");
  std::filesystem::path target = dir.Write("target", "");
  std::filesystem::create_symlink(target, dir.Path("instance.lock"));
  EXPECT_FALSE(FileLock::TryAcquire(dir.Path("instance.lock")).has_value());
}

}  // namespace
}  // namespace base::fs
