#include "base/fs/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/fs/path_error.h"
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

// A full disk must be told apart from other write failures by its errno
// value, also once the error names the file.
TEST(IoTest, AFullDeviceFailsWithEnospcThroughThePathError) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Status written = WriteAll(fd, "x");
  ::close(fd);
  ASSERT_THAT(written, Not(IsOk()));
  const Error named = PathError("write", "/dev/full", ErrnoOf(written.error()));
  EXPECT_EQ(named.message(), "write /dev/full: no space left on device");
  EXPECT_EQ(ErrnoOf(named), ENOSPC);
  EXPECT_EQ(ErrnoOf(Error::Wrap("save", named)), ENOSPC);
  EXPECT_TRUE(IsOutOfSpace(Error::Wrap("save", named)));
  EXPECT_FALSE(IsOutOfSpace(PathError("write", "/x", EIO)));
  EXPECT_FALSE(IsOutOfSpace(Error("no space left on device")));
}

TEST(IoTest, CopyAllCopiesEveryByteFromThePosition) {
  // More than one buffer's worth, with a byte skipped before the copy.
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  base::testing::ScopedTempDir dir("fs-io-test");
  std::string path = (dir.path() / "in").string();
  int in = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(in, 0);
  ASSERT_TRUE(WriteAll(in, data).has_value());
  ASSERT_EQ(::lseek(in, 1, SEEK_SET), 1);
  std::string out_path = (dir.path() / "out").string();
  int out = ::open(out_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  Status copied = CopyAll(in, out);
  ASSERT_TRUE(copied.has_value()) << copied.error().message();
  ASSERT_EQ(::lseek(out, 0, SEEK_SET), 0);
  Result<std::string> back = ReadAll(out);
  ::close(in);
  ::close(out);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, data.substr(1));
}

TEST(IoTest, CopyAllSaysWhichEndFailed) {
  struct Case {
    const char* name;
    bool bad_source;
    CopyEnd end;
  };
  const Case cases[] = {{"unreadable source", true, CopyEnd::kSource},
                        {"unwritable destination", false, CopyEnd::kDestination}};
  for (const Case& c : cases) {
    Pipe pipe;
    ASSERT_TRUE(WriteAll(pipe.fds[1], "data").has_value());
    // The write end cannot be read, nor the read end written.
    int from = c.bad_source ? pipe.fds[1] : pipe.fds[0];
    int to = c.bad_source ? pipe.fds[1] : pipe.fds[0];
    Status copied = CopyAll(from, to);
    ASSERT_FALSE(copied.has_value()) << c.name;
    const CopyEnd* end = copied.error().Find<CopyEnd>();
    ASSERT_NE(end, nullptr) << c.name;
    EXPECT_EQ(*end, c.end) << c.name;
    EXPECT_EQ(ErrnoOf(copied.error()), EBADF) << c.name;
    EXPECT_EQ(CopyPathError(copied.error(), "/from", "/to").message(),
              c.bad_source ? "read /from: bad file descriptor" : "write /to: bad file descriptor")
        << c.name;
  }
}

}  // namespace
}  // namespace base::fs
