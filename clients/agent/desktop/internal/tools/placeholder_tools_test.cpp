#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/reader.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/tools/ask_followup_question.h"
#include "clients/agent/desktop/internal/tools/attempt_completion.h"
#include "clients/agent/desktop/internal/tools/registry.h"
#include "clients/agent/desktop/internal/tools/schema_guard.h"

namespace desktop::tools {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::StartsWith;

// The decoder's own message for `input`, as the tools must quote it.
std::string DecoderMessage(std::string_view input) {
  auto parsed = base::json::Parse(input);
  EXPECT_THAT(parsed, Not(IsOk()));
  return parsed ? "" : parsed.error().message();
}

TEST(PlaceholderToolsTest, NamesDescriptionsAndSchemasAreExact) {
  AskFollowupQuestionTool ask;
  EXPECT_EQ(ask.Name(), "ask_followup_question");
  EXPECT_EQ(ask.Description(),
            "Ask the user a question to gather clarifying information or make a decision.");
  EXPECT_EQ(
      ask.InputSchema(),
      R"({"type":"object","properties":{"question":{"type":"string","description":"The question to ask the user"},"options":{"type":"array","items":{"type":"string"},"description":"Optional list of choices for the user"}},"required":["question"]})");

  AttemptCompletionTool done;
  EXPECT_EQ(done.Name(), "attempt_completion");
  EXPECT_EQ(done.Description(), "Indicate that you have completed the task and provide a summary.");
  EXPECT_EQ(
      done.InputSchema(),
      R"({"type":"object","properties":{"result":{"type":"string","description":"Summary of what was accomplished"},"command":{"type":"string","description":"Optional command to showcase result"}},"required":["result"]})");
}

TEST(PlaceholderToolsTest, AttemptCompletionFramesTheResult) {
  struct Case {
    std::string input;
    std::string want;
  };
  const std::vector<Case> cases = {
      {R"({"result": "Done"})", "Task completed.\n\nDone"},
      {"{}", "Task completed.\n\n"},
      {"null", "Task completed.\n\n"},
      {R"({"result": "Two lines\nhere", "command": "open report.pdf"})",
       "Task completed.\n\nTwo lines\nhere"},
      {R"({"RESULT": "case-insensitive key"})", "Task completed.\n\ncase-insensitive key"},
  };
  AttemptCompletionTool tool;
  for (const Case& c : cases) {
    auto result = tool.Execute(base::Context::Background(), c.input);
    ASSERT_THAT(result, IsOk()) << c.input;
    EXPECT_EQ(*result, c.want) << c.input;
  }
}

TEST(PlaceholderToolsTest, MalformedInputIsInvalidInput) {
  AttemptCompletionTool done;
  AskFollowupQuestionTool ask;
  for (const std::string input : {"abc", "", "{\"result\": "}) {
    SCOPED_TRACE("input: " + input);
    const std::string want = "invalid input: " + DecoderMessage(input);
    auto completed = done.Execute(base::Context::Background(), input);
    ASSERT_THAT(completed, Not(IsOk()));
    EXPECT_EQ(completed.error().message(), want);
    auto asked = ask.Execute(base::Context::Background(), input);
    ASSERT_THAT(asked, Not(IsOk()));
    EXPECT_EQ(asked.error().message(), want);
  }
  // Well-formed JSON of the wrong shape is refused by the decoder too.
  auto completed = done.Execute(base::Context::Background(), R"({"result": 5})");
  ASSERT_THAT(completed, Not(IsOk()));
  EXPECT_THAT(completed.error().message(), StartsWith("invalid input: "));
  auto asked = ask.Execute(base::Context::Background(), R"({"question": "q", "options": [1]})");
  ASSERT_THAT(asked, Not(IsOk()));
  EXPECT_THAT(asked.error().message(), StartsWith("invalid input: "));
}

TEST(PlaceholderToolsTest, AskWithoutHandlerFails) {
  auto tool = NewAskFollowupQuestionTool();
  for (const std::string input : {R"({"question": "Which chapter?", "options": ["1", "2"]})",
                                  R"({"question": ""})", "null"}) {
    auto result = tool->Execute(base::Context::Background(), input);
    ASSERT_THAT(result, Not(IsOk())) << input;
    EXPECT_EQ(result.error().message(), "ask_followup_question handler not set") << input;
  }
}

TEST(PlaceholderToolsTest, AskReturnsExactlyWhatTheHandlerReturns) {
  auto tool = NewAskFollowupQuestionTool();
  std::string seen_question;
  std::vector<std::string> seen_options;
  tool->SetHandler([&](const std::string& question,
                       const std::vector<std::string>& options) -> base::Result<std::string> {
    seen_question = question;
    seen_options = options;
    return "  2 \n";  // not mapped onto the options, not trimmed
  });
  auto result =
      tool->Execute(base::Context::Background(),
                    R"({"question": "Which chapter?", "options": ["Algebra", "Calculus"]})");
  ASSERT_THAT(result, IsOk());
  EXPECT_EQ(*result, "  2 \n");
  EXPECT_EQ(seen_question, "Which chapter?");
  EXPECT_THAT(seen_options, ElementsAre("Algebra", "Calculus"));

  tool->SetHandler(
      [](const std::string&, const std::vector<std::string>&) -> base::Result<std::string> {
        return base::Fail("user went away", base::ErrorKind::kCanceled);
      });
  result = tool->Execute(base::Context::Background(), R"({"question": "Still there?"})");
  ASSERT_THAT(result, Not(IsOk()));
  EXPECT_EQ(result.error().message(), "user went away");
  EXPECT_EQ(result.error().kind(), base::ErrorKind::kCanceled);

  tool->SetHandler(nullptr);
  result = tool->Execute(base::Context::Background(), R"({"question": "And now?"})");
  ASSERT_THAT(result, Not(IsOk()));
  EXPECT_EQ(result.error().message(), "ask_followup_question handler not set");
}

TEST(PlaceholderToolsTest, GuardPassesEveryCallAndClearKeepsBoth) {
  // Neither tool has a catalogue entry: the guard lets even unknown names through.
  auto done = GuardSchema(NewAttemptCompletionTool());
  auto result = done->Execute(base::Context::Background(), R"({"result": "ok", "extra": 1})");
  ASSERT_THAT(result, IsOk());
  EXPECT_EQ(*result, "Task completed.\n\nok");
  auto ask = GuardSchema(NewAskFollowupQuestionTool());
  auto asked = ask->Execute(base::Context::Background(), R"({"question": "q", "extra": 1})");
  ASSERT_THAT(asked, Not(IsOk()));
  EXPECT_EQ(asked.error().message(), "ask_followup_question handler not set");

  Registry registry;
  registry.Register(NewAskFollowupQuestionTool());
  registry.Register(NewAttemptCompletionTool());
  registry.Register(GuardSchema(std::make_shared<AttemptCompletionTool>()));  // replaces by name
  registry.Clear();
  std::vector<std::string> names;
  for (const auto& tool : registry.GetAll()) names.push_back(tool->Name());
  EXPECT_THAT(names, ElementsAre("ask_followup_question", "attempt_completion"));
}

}  // namespace
}  // namespace desktop::tools
