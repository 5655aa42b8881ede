/*
 * These tests pin the token bookkeeping of Conversation: soft cap, reported usage, threshold,
 * trimming, compaction, JSON dump and concurrent reading. Most of them build messages whose
 * estimated cost is known exactly, set a small window and then compare the roles or totals that
 * remain. The expected numbers rest on the built-in heuristic, so they hold only while no other
 * estimator is installed.
 */
#include "engine/types/conversation.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/types/estimate.h"

namespace engine::types {
namespace {

// The timestamp stays at kZeroTime, which makes AddMessage stamp the message with the current
// time.
Message Msg(const char* role, std::string content) {
  Message m;
  m.role = role;
  m.content = std::move(content);
  return m;
}

// Reads the live list without the lock, which is fine here because the calling test thread is also
// the one that changes the conversation.
std::vector<std::string> Roles(const Conversation& c) {
  std::vector<std::string> roles;
  for (const Message& m : c.GetMessages()) roles.push_back(m.role);
  return roles;
}

// "abc " repeated: each word costs 1 token.
std::string Words(int n) {
  // The blank is free but ends the run, so words do not merge into a longer one. MessageTokens
  // adds the role: 2 for system, user and tool, 3 for assistant. A user message of Words(10)
  // therefore costs 12.
  std::string s;
  for (int i = 0; i < n; ++i) s += "abc ";
  return s;
}

TEST(ConversationTest, Defaults) {
  Conversation c = NewConversation();
  EXPECT_EQ(c.max_tokens(), 128000);
  EXPECT_EQ(c.per_message_soft_cap(), 6000);
  EXPECT_EQ(c.response_buffer(), 8192);
  EXPECT_FALSE(c.IsComplete());
  EXPECT_EQ(c.GetTotalTokens(), 0);
  EXPECT_FALSE(c.GetLastMessage().has_value());
}

TEST(ConversationTest, SoftCapKeepsHeadAndTail) {
  Conversation c;
  // 6001 non-blank characters, each costing one token.
  std::string content;
  for (int i = 0; i < 6001; ++i) content += "\xe4\xb8\xad";
  // The repeated character takes three bytes, so this swaps exactly one character. H costs 1 token
  // like the one it replaces, as does T below, and the total stays 6001, one above the default
  // cap.
  content.replace(0, 3, "H");                   // first character marks the head
  content.replace(content.size() - 3, 3, "T");  // last marks the tail
  c.AddMessage(Msg(kRoleUser, content));
  const std::string& got = c.GetMessages()[0].content;
  size_t notice = got.find("\n[... ");
  ASSERT_NE(notice, std::string::npos);
  EXPECT_EQ(got.substr(0, 1), "H");
  EXPECT_EQ(HeuristicEstimator(got.substr(0, notice)), 1500);
  // 6001 tokens less 1500 at the head and 1500 at the tail leaves 3001 omitted.
  EXPECT_NE(got.find("\n[... 3001 tokens omitted ...]\n"), std::string::npos);
  EXPECT_EQ(got.back(), 'T');
  // The offset 5 is the length of the searched text, so the tail starts right after the notice's
  // line feed.
  size_t tail_start = got.find("...]\n") + 5;
  EXPECT_EQ(HeuristicEstimator(got.substr(tail_start)), 1500);
}

TEST(ConversationTest, SoftCapBoundaryAndToolMessages) {
  Conversation c;
  c.set_per_message_soft_cap(3);
  // The cap is compared with the content alone. With the 2 tokens of the role this message would
  // cost 5 and be shortened.
  c.AddMessage(Msg(kRoleUser, "abcdefghi"));  // costs 3: not above the cap
  EXPECT_EQ(c.GetMessages()[0].content, "abcdefghi");
  c.AddMessage(Msg(kRoleUser, "abcdefghij"));  // costs 4: keep = 1 character each end
  // Of 4 tokens, the head and tail keep 1 each, hence 2 omitted.
  EXPECT_EQ(c.GetMessages()[1].content, "a\n[... 2 tokens omitted ...]\nj");
  std::string big(100000, 'x');
  c.AddMessage(Msg(kRoleTool, big));
  EXPECT_EQ(c.GetMessages()[2].content, big);
}

TEST(ConversationTest, TimestampsAndSystemPrompt) {
  Conversation c;
  c.AddMessage(Msg(kRoleUser, "hi"));
  EXPECT_NE(c.GetMessages()[0].timestamp, kZeroTime);
  c.SetSystemPrompt("be brief");
  ASSERT_TRUE(c.HasSystemPrompt());
  // Unlike AddMessage, SetSystemPrompt leaves the time unset.
  EXPECT_EQ(c.GetMessages()[0].timestamp, kZeroTime);
  c.SetSystemPrompt("be kind");
  // A second prompt replaces the first in place, so the count stays at 2 and the user message
  // keeps its index.
  EXPECT_EQ(c.MessageCount(), 2u);
  EXPECT_EQ(c.GetMessages()[0].content, "be kind");
  // The running estimate has to drop the old prompt's cost and take the new one, or it would drift
  // from a fresh recount.
  EXPECT_EQ(c.current_tokens(),
            MessageTokens(c.GetMessages()[0]) + MessageTokens(c.GetMessages()[1]));
}

// A report takes the place of the estimate in GetTotalTokens. Appending and patching keep it,
// while ReplaceMessages and Clear discard it.
TEST(ConversationTest, ReportedUsageLifecycle) {
  Conversation c;
  c.AddMessage(Msg(kRoleUser, "hello world"));
  c.AddActualTokens(1000, 200);
  EXPECT_EQ(c.GetTotalTokens(), 1200);
  c.AddMessage(Msg(kRoleAssistant, "ok"));
  EXPECT_EQ(c.GetTotalTokens(), 1200);
  c.PatchMessageContent(0, "x");
  EXPECT_EQ(c.GetTotalTokens(), 1200);
  c.AddActualTokens(10, 5);  // overwrites, does not add
  EXPECT_EQ(c.GetActualTokens(), (std::pair<int64_t, int64_t>{10, 5}));
  c.ReplaceMessages(c.Snapshot());
  // The same messages are put back, yet the report is gone. The estimate is 7 ("x" 1 + user 2,
  // "ok" 1 + assistant 3), so a surviving report would show up as 15.
  EXPECT_EQ(c.GetTotalTokens(), c.current_tokens());
  c.AddActualTokens(7, 0);
  c.Clear();
  EXPECT_EQ(c.GetTotalTokens(), 0);
}

TEST(ConversationTest, TokensAfterReportedUsageSkipsTheReportedReply) {
  Conversation c;
  c.AddMessage(Msg(kRoleUser, Words(5)));
  // Without a report the answer is 0, although the conversation already holds an estimated 7
  // tokens.
  EXPECT_EQ(c.TokensAfterReportedUsage(), 0);
  c.AddActualTokens(100, 10);                    // reported while the reply streamed
  c.AddMessage(Msg(kRoleAssistant, Words(10)));  // the reply the report covers
  EXPECT_EQ(c.TokensAfterReportedUsage(), 0);
  c.AddMessage(Msg(kRoleTool, Words(7)));
  // Only the tool message counts: 7 words plus 2 for its role. The assistant reply before it was
  // already part of the reported output.
  EXPECT_EQ(c.TokensAfterReportedUsage(), 7 + 2);
  c.ResetActualTokens();
  EXPECT_EQ(c.TokensAfterReportedUsage(), 0);
}

TEST(ConversationTest, PatchMessageContent) {
  Conversation c;
  c.AddMessage(Msg(kRoleUser, "abcdef"));  // 2 + 2
  EXPECT_FALSE(c.PatchMessageContent(-1, "x"));
  EXPECT_FALSE(c.PatchMessageContent(1, "x"));
  // Writing identical text still returns true: the result tells whether the index exists, not
  // whether anything changed.
  EXPECT_TRUE(c.PatchMessageContent(0, "abcdef"));
  EXPECT_TRUE(c.PatchMessageContent(0, "abcdefghijkl"));  // 4 + 2
  EXPECT_EQ(c.current_tokens(), 6);
  EXPECT_EQ(c.GetMessages()[0].content, "abcdefghijkl");
}

TEST(ConversationTest, ThresholdBoundary) {
  Conversation c;
  c.set_max_tokens(1000);
  c.AddActualTokens(800, 0);
  // 800 is exactly 80 percent of 1000. The comparison is strict, so only 801 crosses the
  // threshold.
  EXPECT_FALSE(c.IsTokenAboveThreshold(80));
  c.AddActualTokens(801, 0);
  EXPECT_TRUE(c.IsTokenAboveThreshold(80));
  c.set_max_tokens(0);
  // With a window of 0 there is no percentage to compare with, and the answer is false.
  EXPECT_FALSE(c.IsTokenAboveThreshold(80));
}

// Window and usage are both 3,000,000,000, beyond the 2,147,483,647 a signed 32-bit integer can
// hold. Usage equal to the window is not above 100 percent, but it is above 99.
TEST(ConversationTest, ThresholdArithmeticIs64Bit) {
  Conversation c;
  c.set_max_tokens(int64_t{3'000'000'000});
  c.AddActualTokens(int64_t{2'000'000'000}, int64_t{1'000'000'000});
  EXPECT_FALSE(c.IsTokenAboveThreshold(100));
  EXPECT_TRUE(c.IsTokenAboveThreshold(99));
}

TEST(ConversationTest, TrimRemovesOldestRound) {
  Conversation c;
  c.set_max_tokens(20);
  for (auto [role, n] : std::vector<std::pair<const char*, int>>{{kRoleSystem, 1},
                                                                 {kRoleUser, 10},
                                                                 {kRoleAssistant, 10},
                                                                 {kRoleTool, 10},
                                                                 {kRoleUser, 1},
                                                                 {kRoleAssistant, 1}}) {
    c.AddMessage(Msg(role, Words(n)));
  }
  // The six messages cost 3 + 12 + 13 + 12 + 3 + 4 = 47 against a window of 20. Dropping the first
  // user message with its assistant and tool messages removes 37 and leaves 10.
  c.TrimToMaxTokens();
  EXPECT_EQ(Roles(c), (std::vector<std::string>{"system", "user", "assistant"}));
}

TEST(ConversationTest, TrimWhenOnlyUserIsLastDropsCallWithResults) {
  Conversation c;
  c.set_max_tokens(10);
  for (auto [role, n] : std::vector<std::pair<const char*, int>>{{kRoleSystem, 1},
                                                                 {kRoleAssistant, 10},
                                                                 {kRoleTool, 10},
                                                                 {kRoleTool, 10},
                                                                 {kRoleUser, 1}}) {
    c.AddMessage(Msg(role, Words(n)));
  }
  // The costs are 3 + 13 + 12 + 12 + 3 = 43. No later user message marks the end of an old round,
  // so the assistant message and both tool results go, leaving 6 of the allowed 10.
  c.TrimToBudget(0);
  EXPECT_EQ(Roles(c), (std::vector<std::string>{"system", "user"}));
}

TEST(ConversationTest, TrimBudgetRules) {
  Conversation c;
  c.set_max_tokens(400);
  c.AddMessage(Msg(kRoleSystem, Words(300)));
  c.AddMessage(Msg(kRoleUser, Words(300)));
  c.AddMessage(Msg(kRoleAssistant, Words(300)));
  c.TrimToBudget(500);              // above the window: ignored, the window applies
  EXPECT_EQ(c.MessageCount(), 3u);  // system and two others are never trimmed
  c.AddMessage(Msg(kRoleUser, Words(1)));
  // The total is now 910. Removing the oldest user message leaves 608, still above 400, but three
  // messages remain and trimming stops there. A caller cannot rely on the budget being met.
  c.TrimToBudget(500);
  EXPECT_EQ(Roles(c), (std::vector<std::string>{"system", "assistant", "user"}));
}

TEST(ConversationTest, AutoCompactKeepsEdgesAndPairs) {
  Conversation c;
  c.set_max_tokens(100);
  c.set_per_message_soft_cap(0);
  c.AddMessage(Msg(kRoleSystem, Words(1)));
  c.AddMessage(Msg(kRoleUser, Words(5)));
  c.AddMessage(Msg(kRoleAssistant, Words(5)));
  Message call = Msg(kRoleAssistant, Words(1));
  // The id links this call to the tool message below, and its name and input add 3 tokens to the
  // cost.
  call.tool_calls = {{"c1", "read", "{}"}};
  c.AddMessage(call);
  Message result = Msg(kRoleTool, Words(60));  // most expensive: goes with its call
  result.tool_call_id = "c1";
  c.AddMessage(result);
  c.AddMessage(Msg(kRoleUser, Words(5)));
  c.AddMessage(Msg(kRoleAssistant, Words(10)));
  c.AddMessage(Msg(kRoleUser, Words(2)));
  c.AddMessage(Msg(kRoleAssistant, Words(2)));
  // As written, the messages cost 116 in a window of 100. The call (7) and its result (62) leave
  // together, and one system notice takes their place, so nine messages become eight.
  c.AutoCompact();
  EXPECT_EQ(Roles(c), (std::vector<std::string>{"system", "user", "assistant", "system", "user",
                                                "assistant", "user", "assistant"}));
  EXPECT_EQ(c.GetMessages()[3].content, kCompactedNotice);
  // A tool result must not outlive the call it answers.
  for (const Message& m : c.GetMessages()) EXPECT_NE(m.role, kRoleTool);
  // A fresh recount must match the running estimate after both the removal and the insertion of
  // the notice.
  EXPECT_EQ(c.current_tokens(), [&] {
    int64_t sum = 0;
    for (const Message& m : c.GetMessages()) sum += MessageTokens(m);
    return sum;
  }());
}

TEST(ConversationTest, AutoCompactBelowSixtyPercentDoesNothing) {
  Conversation c;
  c.set_max_tokens(100);
  c.AddMessage(Msg(kRoleUser, Words(50)));
  c.AddMessage(Msg(kRoleAssistant, Words(5)));
  // The costs are 52 + 8 = 60, exactly 60 percent of the window, and at that level nothing is
  // compacted yet.
  c.AutoCompact();
  EXPECT_EQ(c.MessageCount(), 2u);
}

TEST(ConversationTest, ToJSONWritesExportedFields) {
  Conversation c;
  c.set_max_tokens(100);
  c.SetSystemPrompt("<rules>");
  Message call;
  call.role = kRoleAssistant;
  call.tool_calls = {{"c1", "read", R"({"path": "a"})"}};
  call.timestamp = Time(std::chrono::seconds(0));
  // ReplaceMessages is used because AddMessage would stamp the zero time that the check below
  // looks for.
  c.ReplaceMessages({c.GetMessages()[0], call});
  auto json = c.ToJSON();
  ASSERT_TRUE(json.has_value()) << json.error().message();
  // The writer escapes angle brackets inside strings.
  EXPECT_NE(json->find("\"Content\": \"\\u003crules\\u003e\""), std::string::npos) << *json;
  EXPECT_NE(json->find("\"ToolCalls\": null"), std::string::npos);
  EXPECT_NE(json->find("\"Timestamp\": \"0001-01-01T00:00:00Z\""), std::string::npos);
  EXPECT_NE(json->find("\"Input\": {\n"), std::string::npos);  // raw JSON embedded, re-indented
  EXPECT_NE(json->find("\"AvailableTools\": null"), std::string::npos);
  EXPECT_TRUE(json->starts_with("{\n  \"Messages\": [\n"));
  EXPECT_NE(json->find("\"MaxTokens\": 100,\n"), std::string::npos);
  EXPECT_EQ(json->find("actual"), std::string::npos);

  // The malformed input is accepted by AddMessage and only makes the dump fail.
  Conversation bad;
  Message broken;
  broken.role = kRoleAssistant;
  broken.tool_calls = {{"c1", "read", "{not json"}};
  bad.AddMessage(broken);
  EXPECT_FALSE(bad.ToJSON().has_value());
}

TEST(ConversationTest, SnapshotIsSafeWhileAppending) {
  Conversation c;
  // The writer is declared after the conversation, so its destructor joins the thread before the
  // conversation is destroyed.
  std::jthread writer([&] {
    for (int i = 0; i < 2000; ++i) c.AddMessage(Msg(kRoleUser, "m"));
  });
  size_t seen = 0;
  // The loop ends only once a snapshot holds the final append, so the count checked below is
  // settled.
  while (seen < 2000) {
    seen = c.Snapshot().size();
  }
  EXPECT_EQ(c.MessageCount(), 2000u);
}

}  // namespace
}  // namespace engine::types
