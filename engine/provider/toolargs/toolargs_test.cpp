#include "engine/provider/toolargs/toolargs.h"

#include <gtest/gtest.h>

namespace engine::provider::toolargs {
namespace {

TEST(ToolArgsTest, IsValidJSON) {
  EXPECT_TRUE(IsValidJSON("{}"));
  EXPECT_TRUE(IsValidJSON("  [1, 2] \n"));
  EXPECT_TRUE(IsValidJSON("\"text\""));
  EXPECT_FALSE(IsValidJSON(""));
  EXPECT_FALSE(IsValidJSON("   "));
  EXPECT_FALSE(IsValidJSON("{\"a\":"));
  EXPECT_FALSE(IsValidJSON("{} {}"));
}

TEST(ToolArgsTest, IsCompleteJSONObject) {
  struct Case {
    const char* text;
    bool complete;
  };
  const Case cases[] = {
      {"{}", true},
      {"  {\"a\":{\"b\":1}}  ", true},
      {"{\"a\":\"}\"}", true},      // a brace inside a string does not count
      {"{\"a\":\"\\\"}\"}", true},  // an escaped quote does not close the string
      {"{\"a\":{\"b\":1}", false},  // one brace short
      {"{\"a\":\"b}", false},       // cut inside a string
      {"{", false},
      {"}", false},
      {"[{}]", false},
      {"{\\}", false},  // the escaped brace does not count outside strings either
  };
  for (const Case& c : cases) EXPECT_EQ(IsCompleteJSONObject(c.text), c.complete) << c.text;
}

TEST(ToolArgsTest, FinishToolInput) {
  struct Case {
    const char* input;
    std::optional<std::string> finished;
    bool repaired;
  };
  const Case cases[] = {
      {"", "{}", false},
      {"{\"path\":\"a.txt\"}", "{\"path\":\"a.txt\"}", false},
      {"[1,2]", "[1,2]", false},  // valid JSON stays as it is
      {"{\"path\":\"a.txt\"", "{\"path\":\"a.txt\"}", true},
      {"{\"a\":{\"b\":[1", std::nullopt, false},  // the array is never closed
      {"{\"a\":{\"b\":1", "{\"a\":{\"b\":1}}", true},
      {"{\"path\":\"a.tx", std::nullopt, false},  // ends inside a string
      {"{\"a\":1,", std::nullopt, false},
  };
  for (const Case& c : cases) {
    bool repaired = false;
    EXPECT_EQ(FinishToolInput(c.input, &repaired), c.finished) << c.input;
    EXPECT_EQ(repaired, c.repaired) << c.input;
  }
  // More than ten missing braces cannot be repaired.
  std::string deep;
  for (int i = 0; i < 11; ++i) deep += "{\"a\":";
  deep += "1";
  EXPECT_EQ(FinishToolInput(deep), std::nullopt);
  deep.erase(0, 5);
  EXPECT_TRUE(FinishToolInput(deep).has_value());
}

}  // namespace
}  // namespace engine::provider::toolargs
