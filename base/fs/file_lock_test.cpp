#include "base/fs/file_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "base/process/process.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "base/testing/tree_paths.h"

namespace base::fs {
namespace {

using ::base::testing::IsOk;
using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

// Whether `file` appears within a minute, while the other process runs.
bool Eventually(const stdfs::path& file, const std::atomic<bool>& other_ended) {
  for (int i = 0; i < 6000; ++i) {
    if (stdfs::exists(file)) return true;
    if (other_ended) return stdfs::exists(file);
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The lock passes between this process and another one, each waiting while
// the other holds it.
TEST(FileLockTest, TwoProcessesTakeTurns) {
  base::testing::ScopedTempDir dir("zk lock");
  const stdfs::path lock_path = dir.path() / "state.lock";
  std::optional<FileLock> mine;
  {
    auto lock = FileLock::Acquire(lock_path);
    ASSERT_THAT(lock, IsOk());
    mine.emplace(std::move(*lock));
  }

  process::Options probe;
  probe.program = base::testing::BuildPath(ZK_LOCK_PROBE);
  probe.args = {lock_path.string(), dir.path().string()};
  Result<process::Completion> other = Fail("not run");
  std::atomic<bool> other_ended{false};
  std::thread runner([&] {
    other = process::Run(Context::Background(), probe);
    other_ended = true;
  });
  // On a failure the other process is told to end and its account shown.
  auto other_account = [&] {
    std::ofstream(dir.path() / "release").close();
    runner.join();
    if (!other) return "not run: " + other.error().message();
    return "exit " + std::to_string(other->exit_code) + ", stderr: " + other->stderr_buffer.Text();
  };

  ASSERT_TRUE(Eventually(dir.path() / "started", other_ended)) << other_account();
  EXPECT_FALSE(stdfs::exists(dir.path() / "acquired")) << "the other process did not wait";
  mine.reset();
  ASSERT_TRUE(Eventually(dir.path() / "acquired", other_ended)) << other_account();

  std::atomic<bool> got{false};
  std::thread taker([&] {
    auto lock = FileLock::Acquire(lock_path);
    EXPECT_THAT(lock, IsOk());
    got = true;
  });
  EXPECT_FALSE(got) << "this process did not wait";
  std::ofstream(dir.path() / "release").close();
  taker.join();
  runner.join();
  EXPECT_TRUE(got);
  ASSERT_THAT(other, IsOk());
  EXPECT_EQ(other->exit_code, 0);
}

TEST(FileLockTest, AMissingFolderIsAnError) {
  base::testing::ScopedTempDir dir("zk lock");
  auto lock = FileLock::Acquire(dir.path() / "none" / "state.lock");
  ASSERT_FALSE(lock.has_value());
  EXPECT_TRUE(lock.error().Is(ErrorKind::kNotFound)) << lock.error().message();
}

}  // namespace
}  // namespace base::fs
