#include "clients/agent/desktop/pkg/uid/uid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "base/testing/regex_matchers.h"

namespace desktop::uid {
namespace {

using ::base::testing::MatchesFullRegex;

std::chrono::system_clock::time_point At(int64_t nanos) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(nanos)));
}

TEST(UidTest, FormatIsPrefixNanosDashEightHexDigits) {
  Generator g([] { return At(1734160000123456789); },
              [](std::span<uint8_t> b) {
                const uint8_t bytes[] = {0x9f, 0x3a, 0x01, 0xbc};
                std::copy(std::begin(bytes), std::end(bytes), b.begin());
                return true;
              });
  EXPECT_EQ(g.New("batch-"), "batch-1734160000123456789-9f3a01bc");
  EXPECT_EQ(g.New(""), "1734160000123456789-9f3a01bc");
}

TEST(UidTest, SameNanosecondSharesAllButTheRandomDigits) {
  Generator g([] { return At(42); },
              [](std::span<uint8_t> b) {
                static uint8_t n = 0;
                for (uint8_t& x : b) x = ++n;
                return true;
              });
  std::string a = g.New("batch-");
  std::string b = g.New("batch-");
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a.substr(0, a.size() - 8), b.substr(0, b.size() - 8));
  EXPECT_EQ(a.substr(0, a.size() - 8), "batch-42-");
  EXPECT_NE(a, b);
}

TEST(UidTest, FailingRandomSourceStillGivesAnId) {
  Generator g([] { return At(7); }, [](std::span<uint8_t>) { return false; });
  EXPECT_THAT(g.New("x"), MatchesFullRegex("x7-[0-9a-f]{8}"));
}

TEST(UidTest, SystemIdsAreDistinct) {
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) ids.insert(New("batch-"));
  EXPECT_EQ(ids.size(), 1000u);
  EXPECT_THAT(*ids.begin(), MatchesFullRegex("batch-[0-9]+-[0-9a-f]{8}"));
}

}  // namespace
}  // namespace desktop::uid
