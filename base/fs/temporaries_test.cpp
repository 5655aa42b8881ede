#include "base/fs/temporaries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fs/atomic_write.h"
#include "base/fs/file_lock.h"
#include "base/testing/temp_dir.h"

namespace base::fs {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;

std::vector<std::string> Names(const stdfs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RemoveTemporariesTest, RemovesOnlyRegularFilesOfTheWritersOwnShape) {
  base::testing::ScopedTempDir dir("zk-temporaries");
  base::testing::ScopedTempDir outside("zk-temporaries-outside");
  stdfs::path secret = outside.Write("secret", "sk-outside");
  struct Case {
    std::string name;
    enum { kFile, kLink, kFolder } kind;
    bool removed;
  } cases[] = {
      {".config.json.tmp-AbC123", Case::kFile, true},
      {".config.json.tmp-zzzzzz", Case::kFile, true},
      {".config.json.tmp-000000", Case::kFile, true},
      {"config.json", Case::kFile, false},               // the file itself
      {".config.json.tmp-AbC12", Case::kFile, false},    // too short
      {".config.json.tmp-AbC1234", Case::kFile, false},  // too long
      {".config.json.tmp-AbC-12", Case::kFile, false},   // not a mkstemp letter
      {".config.json.tmp-AbC123.bak", Case::kFile, false},
      {".other.json.tmp-AbC123", Case::kFile, false},   // another file's
      {".config.json.tmp-LiNk00", Case::kLink, false},  // a link is never followed or removed
      {".config.json.tmp-Dir000", Case::kFolder, false},
  };
  for (const Case& c : cases) {
    switch (c.kind) {
      case Case::kFile:
        dir.Write(c.name, "sk-secret");
        break;
      case Case::kLink:
        stdfs::create_symlink(secret, dir.Path(c.name));
        break;
      case Case::kFolder:
        stdfs::create_directory(dir.Path(c.name));
        break;
    }
  }
  ASSERT_TRUE(RemoveTemporaries(dir.path(), AtomicWriteTemporary(dir.Path("config.json"))));
  for (const Case& c : cases) {
    EXPECT_EQ(!stdfs::exists(stdfs::symlink_status(dir.Path(c.name))), c.removed) << c.name;
  }
  EXPECT_EQ(outside.Read("secret"), "sk-outside");

  // Another writer's shape: name, unique part, suffix.
  dir.Write("auth.json.Q1w2E3.tmp", "k");
  dir.Write("auth.json.Q1w2E3.tmp2", "k");
  ASSERT_TRUE(RemoveTemporaries(dir.path(), {"auth.json.", ".tmp", 6}));
  EXPECT_FALSE(stdfs::exists(dir.Path("auth.json.Q1w2E3.tmp")));
  EXPECT_TRUE(stdfs::exists(dir.Path("auth.json.Q1w2E3.tmp2")));

  EXPECT_TRUE(RemoveTemporaries(dir.Path("missing"), {"a", "b", 6}).has_value());
}

TEST(RemoveTemporariesTest, AtomicWriteLeavesNothingOfItsShape) {
  base::testing::ScopedTempDir dir("zk-temporaries");
  ASSERT_TRUE(WriteFileAtomic(dir.Path("config.json"), "{}"));
  dir.Write(".config.json.tmp-Stale1", "old secret");
  ASSERT_TRUE(RemoveTemporaries(dir.path(), AtomicWriteTemporary(dir.Path("config.json"))));
  EXPECT_THAT(Names(dir.path()), ElementsAre("config.json"));
}

TEST(FileLockTest, CreatesAnOwnerOnlyLockFileAndRefusesALink) {
  base::testing::ScopedTempDir dir("zk-file-lock");
  {
    auto lock = FileLock::Acquire(dir.Path("a.lock"));
    ASSERT_TRUE(lock.has_value()) << lock.error().message();
    EXPECT_EQ(stdfs::status(dir.Path("a.lock")).permissions() & stdfs::perms::all,
              stdfs::perms::owner_read | stdfs::perms::owner_write);
  }
  // Released with the object: taken again at once.
  EXPECT_TRUE(FileLock::Acquire(dir.Path("a.lock")).has_value());
  stdfs::create_symlink(dir.Path("elsewhere"), dir.Path("b.lock"));
  EXPECT_FALSE(FileLock::Acquire(dir.Path("b.lock")).has_value());
  EXPECT_FALSE(stdfs::exists(dir.Path("elsewhere")));
}

TEST(FileLockTest, TryAcquireFailsWhileHeldAndAnInheritingChildKeepsTheLock) {
  base::testing::ScopedTempDir dir("zk-file-lock");
  const stdfs::path path = dir.Path("a.lock");
  auto held = FileLock::TryAcquire(path);
  ASSERT_TRUE(held.has_value() && held->has_value());
  auto second = FileLock::TryAcquire(path);
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_FALSE(second->has_value()) << "a second holder got a held lock";

  // A child given the open lock file holds it after this process lets go.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[1]);
    char c;
    (void)::read(pipe_fds[0], &c, 1);  // until the parent closes its end
    ::_exit(0);
  }
  ::close(pipe_fds[0]);
  held->reset();
  auto while_child = FileLock::TryAcquire(path);
  ASSERT_TRUE(while_child.has_value());
  EXPECT_FALSE(while_child->has_value()) << "the child's inherited lock was lost";
  ::close(pipe_fds[1]);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  auto after = FileLock::TryAcquire(path);
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(after->has_value()) << "the lock outlived its last holder";
}

}  // namespace
}  // namespace base::fs
