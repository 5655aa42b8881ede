#include "base/json/scan.h"

#include <gtest/gtest.h>

namespace base::json {
namespace {

TEST(ScanTest, ObjectMembersKeepTheirBytes) {
  auto members = ObjectMembers(" { \"a\" : [1, {\"x\":\"]\"}] ,\"b\\u0022\":\"s\\\"\",\"c\":{} } ");
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "\"a\"");
  EXPECT_EQ(members[0].value, "[1, {\"x\":\"]\"}]");
  EXPECT_EQ(members[1].key, "\"b\\u0022\"");
  EXPECT_EQ(members[1].value, "\"s\\\"\"");
  EXPECT_EQ(members[2].value, "{}");
  EXPECT_TRUE(ObjectMembers("{}").empty());
}

}  // namespace
}  // namespace base::json
