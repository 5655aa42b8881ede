#include "base/uuid/uuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

namespace base::uuid {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using TimePoint = std::chrono::system_clock::time_point;

Status Ones(std::span<uint8_t> out) {
  std::fill(out.begin(), out.end(), 0xff);
  return Ok();
}

TEST(UuidTest, V4HasVersionVariantAndForm) {
  std::set<std::string> seen;
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  for (int i = 0; i < 100; ++i) {
    auto id = NewV4();
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(std::regex_match(*id, form)) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(*NewV4(Ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
}

TEST(UuidTest, V7CarriesTheTimeAndSortsByIt) {
  // 2025-03-04T05:06:07.250Z is 1741064767250 ms = 0x01955f8c0712.
  TimePoint t{milliseconds(1741064767250)};
  auto id = NewV7(t, Ones);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, "01955f8c-0712-7000-bfff-ffffffffffff");

  std::vector<std::string> ids;
  for (int i = 0; i < 50; ++i) ids.push_back(*NewV7(t + nanoseconds(i * 1000)));
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

TEST(UuidTest, RandomSourceFailureIsReported) {
  auto failing = [](std::span<uint8_t>) -> Status { return Fail("no entropy"); };
  auto v4 = NewV4(failing);
  auto v7 = NewV7(TimePoint{}, failing);
  ASSERT_FALSE(v4.has_value());
  ASSERT_FALSE(v7.has_value());
  EXPECT_EQ(v4.error().message(), "no entropy");
}

}  // namespace
}  // namespace base::uuid
