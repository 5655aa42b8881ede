#include "base/process/output_buffer.h"

#include <gtest/gtest.h>

namespace base::process {
namespace {

TEST(OutputBufferTest, KeepsEverythingWithinTheLimits) {
  OutputBuffer b({.head = 4, .tail = 4});
  b.Append("abc");
  b.Append("defgh");
  EXPECT_EQ(b.Text(), "abcdefgh");
  EXPECT_EQ(b.dropped_bytes(), 0u);
  EXPECT_EQ(b.total_bytes(), 8u);
}

TEST(OutputBufferTest, KeepsHeadAndTailAndCountsTheGap) {
  OutputBuffer b({.head = 3, .tail = 4});
  for (char c = 'a'; c <= 'z'; ++c) b.Append(std::string(1, c));
  EXPECT_EQ(b.Text(), "abcwxyz");
  EXPECT_EQ(b.total_bytes(), 26u);
  EXPECT_EQ(b.dropped_bytes(), 19u);
}

TEST(OutputBufferTest, OneLargeAppendAndZeroTail) {
  OutputBuffer b({.head = 2, .tail = 3});
  b.Append(std::string(100, 'x') + "END");
  EXPECT_EQ(b.Text(), "xxEND");
  OutputBuffer head_only({.head = 2, .tail = 0});
  head_only.Append("abcdef");
  EXPECT_EQ(head_only.Text(), "ab");
  EXPECT_EQ(head_only.dropped_bytes(), 4u);
}

TEST(OutputBufferTest, MemoryStaysBoundedOverManyAppends) {
  OutputBuffer b({.head = 10, .tail = 10});
  std::string line(1000, 'y');
  for (int i = 0; i < 10000; ++i) b.Append(line);
  b.Append("0123456789");
  EXPECT_EQ(b.Text(), std::string(10, 'y') + "0123456789");
  EXPECT_EQ(b.total_bytes(), 10000u * 1000u + 10u);
}

}  // namespace
}  // namespace base::process
