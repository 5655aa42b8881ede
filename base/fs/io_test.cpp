#include "base/fs/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/fs/directories.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"

namespace base::fs {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;

// Both ends of a pipe, closed at the end of the test.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  void CloseWriter() {
    ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST(IoTest, WriteAllThenReadAllRoundTripsAndReadAllStopsAtTheLimit) {
  Pipe pipe;
  std::string data("ab\0cd", 5);
  ASSERT_THAT(WriteAll(pipe.fds[1], data), IsOk());
  pipe.CloseWriter();
  Result<std::string> head = ReadAll(pipe.fds[0], 3);
  ASSERT_THAT(head, IsOk());
  EXPECT_EQ(*head, std::string("ab\0", 3));
  Result<std::string> rest = ReadAll(pipe.fds[0]);
  ASSERT_THAT(rest, IsOk());
  EXPECT_EQ(*rest, "cd");
}

TEST(IoTest, FailuresCarryTheErrnoValue) {
  Pipe pipe;
  pipe.CloseWriter();
  // Writing to the read end fails with EBADF.
  Status written = WriteAll(pipe.fds[0], "x");
  ASSERT_THAT(written, Not(IsOk()));
  EXPECT_EQ(ErrnoOf(written.error()), EBADF);
  EXPECT_EQ(ErrnoOf(Error("no errno here")), EIO);
  Result<std::string> read = ReadAll(-1);
  ASSERT_THAT(read, Not(IsOk()));
  EXPECT_EQ(ErrnoOf(read.error()), EBADF);
}

TEST(CreateDirectoriesTest, MakesMissingParentsWithTheModeAndAcceptsExistingOnes) {
  base::testing::ScopedTempDir dir("fs-io-test");
  std::filesystem::path deep = dir.path() / "a" / "b" / "c";
  mode_t old_mask = ::umask(022);
  Status made = CreateDirectories(deep, 0750);
  ::umask(old_mask);
  ASSERT_THAT(made, IsOk());
  EXPECT_EQ(std::filesystem::status(dir.path() / "a").permissions(), std::filesystem::perms(0750));
  EXPECT_THAT(CreateDirectories(deep), IsOk());
}

TEST(CreateDirectoriesTest, AFileInTheWayIsNotADirectory) {
  base::testing::ScopedTempDir dir("fs-io-test");
  std::filesystem::path file = dir.Write("file", "x");
  Status made = CreateDirectories(file / "below");
  ASSERT_THAT(made, Not(IsOk()));
  EXPECT_EQ(made.error().message(), "mkdir " + file.string() + ": not a directory");
}

}  // namespace
}  // namespace base::fs
