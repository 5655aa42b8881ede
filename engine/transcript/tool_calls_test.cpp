/*
 * Checks the column text of tool calls in both directions: a parameterized test encodes one call,
 * compares the text, then decodes that text and compares the input. The value read back is listed
 * apart from the input because the trip may change it: JSON loses its spacing, plain text gains
 * quotes and empty input turns into null. Separate tests feed the decoder older rows, malformed
 * columns and keys in other cases.
 */
#include "engine/transcript/tool_calls.h"

#include <gtest/gtest.h>

namespace engine::transcript {
namespace {

struct EncodeCase {
  const char* name;
  std::string input;
  std::string stored;  // the column text of one call {id "c", name "n"}
  std::string read_back;
};

class ToolCallTextTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(ToolCallTextTest, WritesAndReadsBack) {
  const EncodeCase& c = GetParam();
  auto text = EncodeToolCalls({{"c", "n", c.input}});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, c.stored);
  auto calls = DecodeToolCalls(*text);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, "c");
  EXPECT_EQ(calls[0].name, "n");
  EXPECT_EQ(calls[0].input, c.read_back);
}

// The 1.50 in the first case keeps its trailing zero, so numbers must travel as their source text,
// not as doubles. "not json!" and "hello world" are not valid Base64, so the decoder falls through
// to writing the JSON string, quotes included.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ToolCallTextTest,
    ::testing::Values(
        EncodeCase{"JsonObjectEmbedded", R"({"path": "a.txt", "n": 1.50})",
                   R"([{"id":"c","name":"n","input":{"path":"a.txt","n":1.50}}])",
                   R"({"path":"a.txt","n":1.50})"},
        EncodeCase{"PlainTextBecomesAJsonString", "not json!",
                   R"([{"id":"c","name":"n","input":"not json!"}])", R"("not json!")"},
        // Text that is not JSON but happens to be Base64 reads back decoded.
        EncodeCase{"PlainTextThatIsBase64", "aGk=", R"([{"id":"c","name":"n","input":"aGk="}])",
                   "hi"},
        EncodeCase{"EmptyInputIsNull", "", R"([{"id":"c","name":"n","input":null}])", "null"},
        EncodeCase{"JsonStringThatIsNotBase64", R"("hello world")",
                   R"([{"id":"c","name":"n","input":"hello world"}])", R"("hello world")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolCallTextTest, NoCallsIsAnEmptyArray) {
  EXPECT_EQ(EncodeToolCalls({}).value(), "[]");
  EXPECT_TRUE(DecodeToolCalls("[]").empty());
}

TEST(ToolCallTextTest, OlderBase64FormReadsAsTheDecodedArguments) {
  auto calls = DecodeToolCalls(
      R"([{"id":"call_9","name":"write","input":"eyJwYXRoIjoiYi50eHQiLCJ0ZXh0IjoiaGkifQ=="}])");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].input, R"({"path":"b.txt","text":"hi"})");
}

TEST(ToolCallTextTest, UnreadableColumnsMeanNoCalls) {
  // The last entry has a good first call followed by a number and still gives nothing: the decoder
  // never returns a partial list.
  for (const char* text : {"", "null", "{}", "[1, 2]", "not json", R"([{"id": 5}])",
                           R"([{"id":"a","name":"n","input":{}}, 3])"}) {
    EXPECT_TRUE(DecodeToolCalls(text).empty()) << text;
  }
}

TEST(ToolCallTextTest, KeysMatchWithoutRegardToCase) {
  auto calls = DecodeToolCalls(R"([{"ID":"a","Name":"n","Input":{"x":true}}])");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, "a");
  EXPECT_EQ(calls[0].name, "n");
  EXPECT_EQ(calls[0].input, R"({"x":true})");
}

}  // namespace
}  // namespace engine::transcript
