/*
 * Checks the logger through its public functions. Tests that look at lines read them through a
 * ScopedCapture, except the last, which points descriptor 2 at a temporary file to see the real
 * default output. Level and sink belong to the whole process, so a test that changes them has to
 * put them back for the tests after it.
 */
#include "base/log/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace base::log {
namespace {

using ::testing::ElementsAre;

TEST(LogTest, LinesCarryTheirLevelPrefix) {
  ScopedCapture capture;
  Debugf("d {}", 1);
  Infof("i {}", "two");
  Warnf("something");
  Errorf("e: {}", 3.5);
  EXPECT_THAT(capture.lines(),
              ElementsAre("debug: d 1", "info: i two", "warning: something", "error: e: 3.5"));
  EXPECT_EQ(capture.text(), "debug: d 1\ninfo: i two\nwarning: something\nerror: e: 3.5\n");
}

TEST(LogTest, LevelFiltersLowerLevels) {
  ScopedCapture capture;
  // Has to follow the capture, whose constructor sets the level to debug.
  SetLevel(Level::kWarn);
  Debugf("hidden");
  Infof("hidden");
  Warnf("shown");
  Errorf("shown too");
  // Infof checks the level before it formats; this direct call reaches the check inside Write.
  Write(Level::kInfo, "hidden");
  EXPECT_THAT(capture.lines(), ElementsAre("warning: shown", "error: shown too"));
  EXPECT_FALSE(Enabled(Level::kInfo));
  EXPECT_TRUE(Enabled(Level::kError));
}

TEST(LogTest, CaptureRestoresTheLevel) {
  SetLevel(Level::kError);
  {
    ScopedCapture capture;
    EXPECT_EQ(GetLevel(), Level::kDebug);
  }
  EXPECT_EQ(GetLevel(), Level::kError);
  // No capture restores this one, and the standard-error test asserts that the level is info.
  SetLevel(Level::kInfo);
}

TEST(LogTest, ParseLevel) {
  EXPECT_EQ(ParseLevel("debug"), Level::kDebug);
  EXPECT_EQ(ParseLevel("INFO"), Level::kInfo);
  EXPECT_EQ(ParseLevel("warn"), Level::kWarn);
  EXPECT_EQ(ParseLevel("Warning"), Level::kWarn);
  EXPECT_EQ(ParseLevel("error"), Level::kError);
  EXPECT_EQ(ParseLevel("trace"), std::nullopt);
}

TEST(LogTest, ConcurrentWritersKeepLinesWhole) {
  ScopedCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) Infof("thread {} line {}", t, i);
    });
  }
  // Joining first guarantees that all 4 × 100 lines are in before they are read.
  for (auto& th : threads) th.join();
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 400u);
  for (const auto& line : lines) EXPECT_TRUE(line.starts_with("info: thread ")) << line;
}

// The default destination is the process's standard error, info and above.
TEST(LogTest, DefaultsToStandardErrorFromInfo) {
#ifdef _WIN32
  GTEST_SKIP() << "moving descriptor 2 does not move the Windows standard-error handle the "
                  "sink writes to";
#endif
  ASSERT_EQ(GetLevel(), Level::kInfo);
  // Sends anything already buffered to the real standard error, not into the file.
  std::fflush(stderr);
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(fileno(file), STDERR_FILENO), 0);
  Debugf("not shown");
  Warnf("something");
  Infof("note {}", 1);
  // Must come before the descriptor is moved back, or buffered lines would miss the file.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  // The duplicated descriptor shares its offset with file, which now stands after the written
  // lines.
  std::rewind(file);
  std::string got;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), file)) > 0) got.append(buf, n);
  std::fclose(file);
  EXPECT_EQ(got, "warning: something\ninfo: note 1\n");
}

}  // namespace
}  // namespace base::log
