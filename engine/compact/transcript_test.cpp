/*
 * Checks the exact text of rendered messages and transcripts, and where token budgets cut. The
 * budget tests for transcripts run in a fixture that installs a simple estimator, so their sums
 * can be done by hand. The truncation tests at the end use the default estimator and depend on its
 * costs.
 */
#include "engine/compact/transcript.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/text/utf8.h"
#include "engine/types/estimate.h"

namespace engine::compact {
namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;
using types::Message;
using types::ToolCall;

// Repeats whole strings, since the std::string fill constructor repeats only a single char and
// cannot build runs of multi-byte characters.
std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Exact output for each role. The map knows only c1, so the result for c9 must fall back to its
// id. The assistant's calls print the name they carry themselves, which is why c2 needs no entry,
// and its reasoning text must not appear in the output.
TEST(RenderMessageTest, Table) {
  const std::map<std::string, std::string> names = {{"c1", "read"}};
  struct Case {
    const char* name;
    Message message;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"user", {.role = "user", .content = "hello"}, "[user]\nhello"},
      {"system", {.role = "system", .content = "rules"}, "[system]\nrules"},
      {"tool with known call",
       {.role = "tool", .content = "data", .tool_call_id = "c1"},
       "[tool result of read]\ndata"},
      {"tool whose call is not among the messages",
       {.role = "tool", .content = "data", .tool_call_id = "c9"},
       "[tool result of c9]\ndata"},
      {"assistant with everything",
       {.role = "assistant",
        .content = "Let me look.",
        .reasoning_content = "secret",
        .tool_calls = {{"c1", "read", R"({"path":"a"})"}, {"c2", "grep", "{}"}}},
       "[assistant]\nLet me look.\n(thinking omitted)\n-> tool_call read({\"path\":\"a\"})"
       "\n-> tool_call grep({})"},
      {"assistant with nothing", {.role = "assistant"}, "[assistant]"},
      {"unknown role", {.role = "developer", .content = "x"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RenderMessage(c.message, names), c.want) << c.name;
}

// Multi-byte characters tell a code point limit from a byte limit: 2001 characters of three bytes
// are 6003 bytes, yet only the last one may go. Exactly 2000 must pass without a mark.
TEST(RenderMessageTest, CutsAtCodePoints) {
  const std::string long_text = Repeat("\xe5\xad\x97", 2001);  // 2001 CJK characters
  std::string got = RenderMessage({.role = "user", .content = long_text}, {});
  EXPECT_EQ(got, "[user]\n" + Repeat("\xe5\xad\x97", 2000) + "\n[... truncated ...]");
  EXPECT_EQ(RenderMessage({.role = "user", .content = Repeat("\xe5\xad\x97", 2000)}, {}),
            "[user]\n" + Repeat("\xe5\xad\x97", 2000));

  // The input limit of 200 is applied inside the parentheses, so the closing one comes after the
  // truncation mark.
  Message call{.role = "assistant", .tool_calls = {{"c", "write", Repeat("\xc3\xa9", 201)}}};
  EXPECT_EQ(RenderMessage(call, {}), "[assistant]\n-> tool_call write(" + Repeat("\xc3\xa9", 200) +
                                         "\n[... truncated ...])");
}

// The marker must open a user message, in this exact case, with only white space before it. An
// assistant that quotes it, or a user who mentions it later in a sentence, does not count.
TEST(IsCompactionNoticeTest, Table) {
  EXPECT_TRUE(IsCompactionNotice({.role = "user", .content = "[COMPACTED] Early ..."}));
  EXPECT_TRUE(IsCompactionNotice({.role = "user", .content = " \n[Context compacted: 2 ..."}));
  EXPECT_FALSE(IsCompactionNotice({.role = "assistant", .content = "[COMPACTED] x"}));
  EXPECT_FALSE(IsCompactionNotice({.role = "user", .content = "[compacted] x"}));
  EXPECT_FALSE(IsCompactionNotice({.role = "user", .content = "see [COMPACTED]"}));
}

// Estimates that are easy to set: each 'x' costs one token, nothing else counts.
int64_t CountX(std::string_view text) {
  return static_cast<int64_t>(std::count(text.begin(), text.end(), 'x'));
}

// An installed estimator outlives a single test, so it is set before and reset after each one; the
// truncation tests below expect the default costs.
class TranscriptBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override { types::SetEstimator(&CountX); }
  void TearDown() override { types::SetEstimator(nullptr); }
};

// With a budget of 1000 the newest takes 900 and the next would make 1800, so the walk stops. The
// oldest is left out too, although 900 + 100 would fit. With 1800 the two newer ones fill the
// budget exactly, and the oldest brings the total to 1900.
TEST_F(TranscriptBudgetTest, NewestMessagesFitTheBudget) {
  std::vector<Message> msgs = {
      {.role = "user", .content = std::string(100, 'x')},
      {.role = "assistant", .content = std::string(900, 'x')},
      {.role = "user", .content = std::string(900, 'x')},
  };
  EXPECT_EQ(RenderTranscript(msgs, 1000),
            "(2 older message(s) omitted from this transcript to fit the summarizer budget)\n\n"
            "[user]\n" +
                std::string(900, 'x') + "\n\n");
  // All newer ones fit: the oldest is written without being compared.
  EXPECT_EQ(RenderTranscript(msgs, 1800), "[user]\n" + std::string(100, 'x') + "\n\n[assistant]\n" +
                                              std::string(900, 'x') + "\n\n[user]\n" +
                                              std::string(900, 'x') + "\n\n");
}

// At 600 the sum goes 50, 450, then 950, so the messages of 500 and 300 are omitted. At 950 that
// same sum is just within budget, and the 300 is written as the oldest candidate. The notice alone
// is written even though its 50 exceeds the budget of 10, and no "..." follows it.
TEST_F(TranscriptBudgetTest, CarriedNoticeIsAlwaysWrittenFirst) {
  std::vector<Message> msgs = {
      {.role = "user", .content = "[COMPACTED] earlier summary " + std::string(50, 'x')},
      {.role = "user", .content = std::string(300, 'x')},
      {.role = "assistant", .content = std::string(500, 'x')},
      {.role = "user", .content = "newest " + std::string(400, 'x')},
  };
  const std::string notice = "[user]\n[COMPACTED] earlier summary " + std::string(50, 'x');
  // The notice's 50 count first; 400 fits, 500 more does not.
  EXPECT_EQ(RenderTranscript(msgs, 600),
            "(2 older message(s) omitted from this transcript to fit the summarizer budget)\n\n" +
                notice + "\n\n...\n\n[user]\nnewest " + std::string(400, 'x') + "\n\n");
  // Everything newer than the oldest candidate fits: all are written.
  EXPECT_EQ(RenderTranscript(msgs, 950),
            notice + "\n\n...\n\n[user]\n" + std::string(300, 'x') + "\n\n[assistant]\n" +
                std::string(500, 'x') + "\n\n[user]\nnewest " + std::string(400, 'x') + "\n\n");
  // A notice alone.
  EXPECT_EQ(RenderTranscript(std::span(msgs).first(1), 10), notice + "\n\n");
}

// Two ways to the same text: no messages at all, and messages whose role renders to nothing.
TEST(RenderTranscriptTest, NothingToSummarize) {
  EXPECT_EQ(RenderTranscript({}, 1000), "(nothing to summarize)");
  std::vector<Message> unrendered = {{.role = "developer", .content = "x"}};
  EXPECT_EQ(RenderTranscript(unrendered, 1000), "(nothing to summarize)");
}

TEST(TruncateToTokenBudgetTest, LongestPrefixWithinBudget) {
  // Each CJK character is one token.
  const std::string text = Repeat("\xe5\xad\x97", 10000);
  std::string got = TruncateToTokenBudget(text, 2000);
  EXPECT_EQ(got, Repeat("\xe5\xad\x97", 2000) + "\n[... summary truncated ...]");

  // ASCII runs cost a third: the cut lands where one more character would
  // pass the budget, never inside a character.
  const std::string mixed = Repeat("abc\xc3\xa9", 50);  // 2 tokens per group
  // The cut is checked by its properties instead of a fixed text: the prefix is valid UTF-8, stays
  // within 11, and passes 11 with one more whole character, which makes it the longest.
  got = TruncateToTokenBudget(mixed, 11);
  ASSERT_THAT(got, EndsWith("\n[... summary truncated ...]"));
  std::string prefix =
      got.substr(0, got.size() - std::string("\n[... summary truncated ...]").size());
  EXPECT_TRUE(base::text::IsValidUtf8(prefix));
  EXPECT_LE(types::EstimateTokens(prefix), 11);
  std::string_view after = std::string_view(mixed).substr(prefix.size());
  std::string one_more = prefix + std::string(after.substr(0, base::text::DecodeRune(after).size));
  EXPECT_GT(types::EstimateTokens(one_more), 11);

  EXPECT_EQ(TruncateToTokenBudget("short", 2000), "short");
  // A budget of 0 means no limit, not an empty text.
  EXPECT_EQ(TruncateToTokenBudget(text, 0), text);
}

}  // namespace
}  // namespace engine::compact
