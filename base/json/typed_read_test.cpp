#include "base/json/typed_read.h"

#include <gtest/gtest.h>

#include "base/json/reader.h"

namespace base::json {
namespace {

TEST(TypedReadTest, ExactKeyFirstThenCaseFold) {
  Value v = *Parse(R"({"Name":"fold","name":"exact","Count":3})");
  std::string s;
  ASSERT_TRUE(ReadString(v, "name", &s));
  EXPECT_EQ(s, "exact");
  int64_t n = 0;
  ASSERT_TRUE(ReadInt(v, "count", &n));
  EXPECT_EQ(n, 3);
}

TEST(TypedReadTest, AbsentAndNullLeaveOutputAndPass) {
  Value v = *Parse(R"({"a":null})");
  std::string s = "kept";
  int64_t n = 7;
  bool b = true;
  const Value* obj = &v;
  const Array* arr = nullptr;
  EXPECT_TRUE(ReadString(v, "a", &s));
  EXPECT_TRUE(ReadInt(v, "missing", &n));
  EXPECT_TRUE(ReadBool(v, "a", &b));
  EXPECT_TRUE(ReadObject(v, "a", &obj));
  EXPECT_TRUE(ReadArray(v, "missing", &arr));
  EXPECT_EQ(s, "kept");
  EXPECT_EQ(n, 7);
  EXPECT_TRUE(b);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(arr, nullptr);
}

TEST(TypedReadTest, WrongTypesFail) {
  Value v = *Parse(R"({"s":1,"i":"2","f":1.5,"b":"yes","o":[],"a":{}})");
  std::string s;
  int64_t n = 0;
  bool b = false;
  const Value* obj = nullptr;
  const Array* arr = nullptr;
  EXPECT_FALSE(ReadString(v, "s", &s));
  EXPECT_FALSE(ReadInt(v, "i", &n));
  EXPECT_FALSE(ReadInt(v, "f", &n));
  EXPECT_FALSE(ReadBool(v, "b", &b));
  EXPECT_FALSE(ReadObject(v, "o", &obj));
  EXPECT_FALSE(ReadArray(v, "a", &arr));
  EXPECT_EQ(Member(Value("not an object"), "x"), nullptr);
}

}  // namespace
}  // namespace base::json
