/*
 * Pins down the difference between the two readers: one takes a whole argument object and nothing
 * beside it, the other the first value of a longer text. Results are compared as rewritten JSON,
 * so a number whose spelling changed would show up.
 */
#include "clients/agent/desktop/internal/tools/decode_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/writer.h"

namespace desktop::tools {
namespace {

using ::testing::StartsWith;

// Writes the arguments back without optional white space, which lets one string comparison cover
// keys, order and number text together.
std::string Compact(const Args& args) {
  return base::json::Write(base::json::Value(args), base::json::kCompactUnescaped);
}

TEST(DecodeInputTest, BlankAndNullGiveNoArguments) {
  for (std::string_view input : {"", "   ", "\n\t", "null", "  null  "}) {
    auto args = DecodeInput(input);
    ASSERT_TRUE(args) << input << ": " << args.error().message();
    EXPECT_TRUE(args->empty()) << input;
  }
}

TEST(DecodeInputTest, KeepsNumberTextAndLastOfRepeatedKeys) {
  auto args =
      DecodeInput(R"({"id": 12345678901234567890123, "score": 1.50, "e": 1e3, "k": 1, "k": 2})");
  ASSERT_TRUE(args) << args.error().message();
  EXPECT_EQ(Compact(*args), R"({"id":12345678901234567890123,"score":1.50,"e":1e3,"k":2})");
}

TEST(DecodeInputTest, WhiteSpaceAroundTheObjectIsAllowed) {
  for (std::string_view input : {" {\"a\":1}", "{\"a\":1}\n", "\t\r\n {\"a\":1} \n"}) {
    auto args = DecodeInput(input);
    ASSERT_TRUE(args) << input << ": " << args.error().message();
    EXPECT_EQ(Compact(*args), R"({"a":1})") << input;
  }
}

// Only exactly one object is an argument set: text after it would otherwise
// be dropped while the object went to the platform unchecked.
TEST(DecodeInputTest, AnythingButExactlyOneObjectIsInvalidInput) {
  // The two NUL cases give their length, as a plain literal would end at the NUL. `{"a":1}` has 7
  // characters, so 8 takes in the NUL, and 10 takes in a space, the NUL and another space.
  const std::string inputs[] = {
      "[1,2]",
      "\"text\"",
      "3",
      "true",
      "{",
      "{\"a\":}",
      "nul",
      "abc",
      "{\"a\":1,}",
      R"({"a":1} trailing words)",
      R"({"a":1}{"b":2})",
      R"({"a":1} {"b":2})",
      R"( {"a":1}])",
      std::string("{\"a\":1}\0", 8),
      std::string("{\"a\":1} \0 ", 10),
      "null null",
      "null {\"a\":1}",
  };
  for (const std::string& input : inputs) {
    auto args = DecodeInput(input);
    ASSERT_FALSE(args) << input;
    EXPECT_THAT(args.error().message(), StartsWith("invalid input: ")) << input;
    // The prefix alone is not enough: some reader's message has to follow it.
    EXPECT_GT(args.error().message().size(), std::string_view("invalid input: ").size());
  }
}

TEST(DecodeJSONTest, ReadsTheFirstValueOnly) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // A bracket or an escaped quote inside a string must not end the value: in `{"a":"}"}}` the
  // first brace is text, the second closes the object and the third is left over.
  for (const Case& c : std::vector<Case>{{"[1, 2] x", "[1,2]"},
                                         {" \"a\\\"}\" ]", "\"a\\\"}\""},
                                         {"truex", "true"},
                                         {"null,", "null"},
                                         {"-1.5e3}", "-1.5e3"},
                                         {"{\"a\":\"}\"}}", "{\"a\":\"}\"}"}}) {
    auto value = DecodeJSON(c.text);
    ASSERT_TRUE(value) << c.text << ": " << value.error().message();
    EXPECT_EQ(base::json::Write(*value), c.want) << c.text;
  }
  for (std::string_view bad : {"", "  ", "1.", "[1", "tru", "@"}) {
    EXPECT_FALSE(DecodeJSON(bad)) << bad;
  }
}

}  // namespace
}  // namespace desktop::tools
