/*
 * Runs the summarizing, trimming and combined strategies against scripted model replies and checks
 * the conversation, the returned result and the requests sent. The helpers build conversations of
 * numbered four-message rounds, then size the token window from the conversation's own total, so a
 * test picks its usage as a percentage. Most expected numbers follow from one layout: a system
 * message and ten rounds make 41 messages, of which six rounds are kept and four go. The first
 * user message is kept as well, so the four rounds lose 15 messages, not 16.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <set>

#include "base/log/log.h"
#include "engine/compact/combo.h"
#include "engine/compact/provider_summarizer.h"
#include "engine/compact/rounds.h"
#include "engine/compact/summarize.h"
#include "engine/compact/texts.h"
#include "engine/compact/trim.h"
#include "engine/provider/testing/scripted_provider.h"
#include "engine/types/estimate.h"

namespace engine::compact {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using types::Conversation;
using types::Message;

// A model that answers each request with the next scripted reply and keeps
// every request as it received it.
class ScriptedProvider : public provider::testing::ScriptedProvider {
 public:
  ScriptedProvider()
      : provider::testing::ScriptedProvider({.model = "scripted", .provider_name = "openai"}) {}
  // Returns the requests by value, so the list is a snapshot: a caller that wants a reference to
  // one request has to keep the list alive first.
  std::vector<provider::MessageRequest> requests() const { return Requests(); }
};

// A summariser that waits for its context to end.
class StalledSummarizer : public Summarizer {
 public:
  base::Result<std::string> Summarize(const base::Context& ctx, const std::string&) override {
    // The error is read only after the wait, when the context has ended and has one to give. With
    // a context that never ends this call would not return.
    ctx.Wait();
    return base::Fail(*ctx.Err());
  }
};

std::string RepeatText(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Round i: the user asks, the assistant reads a file, the tool answers, the
// assistant replies with `reply_cjk` CJK characters (one token each).
void AddRound(Conversation& conv, int i, size_t reply_cjk = 2) {
  // The round number goes into the call id, so calls from different rounds can't be taken for each
  // other when results are matched to them.
  const std::string id = "call_" + std::to_string(i);
  conv.AddMessage({.role = "user", .content = "question " + std::to_string(i)});
  conv.AddMessage({.role = "assistant",
                   .tool_calls = {{id, "read", R"({"path":"f)" + std::to_string(i) + R"("})"}}});
  conv.AddMessage({.role = "tool", .content = "contents " + std::to_string(i), .tool_call_id = id});
  conv.AddMessage({.role = "assistant", .content = RepeatText("\xe7\xad\x94", reply_cjk)});
}

Conversation TenRounds(bool with_system = true) {
  Conversation conv;
  if (with_system) conv.AddMessage({.role = "system", .content = "You are a test agent."});
  for (int i = 0; i < 10; ++i) AddRound(conv, i);
  return conv;
}

// Sets the window so that the conversation's total is `percent` of it.
void PutAt(Conversation& conv, int64_t percent) {
  // The division rounds down, so usage lands at or just above the asked percentage: a total of
  // 1000 at 70 gives a window of 1428, which is 70.03 percent. The window is fixed at this moment,
  // so rounds added later raise the usage.
  conv.set_max_tokens(conv.GetTotalTokens() * 100 / percent);
}

// Every tool result follows an assistant message that made its call, and
// every call is answered, within the same list.
void ExpectCallsAndResultsTogether(const std::vector<Message>& msgs) {
  // Holds the calls still waiting for an answer. Because the list is walked in order, a result
  // placed before its call fails as well as one whose call was removed.
  std::set<std::string> open;
  for (const Message& m : msgs) {
    if (m.role == "assistant") {
      for (const auto& call : m.tool_calls) open.insert(call.id);
    } else if (m.role == "tool") {
      EXPECT_EQ(open.erase(m.tool_call_id), 1u) << "result without its call: " << m.tool_call_id;
    }
  }
  // The streamed part is evaluated only when the check fails, so begin() is not dereferenced on an
  // empty set.
  EXPECT_TRUE(open.empty()) << "call without its result: " << *open.begin();
}

// Takes copies of the texts, so the list still shows the old state after a strategy has changed
// the conversation. Roles and tool calls are not part of the comparison.
std::vector<std::string> Contents(const Conversation& conv) {
  std::vector<std::string> out;
  for (const Message& m : conv.GetMessages()) out.push_back(m.content);
  return out;
}

// Follows one summary from the trigger to the request. Usage of 70 percent is above the default
// low watermark of 60, and the four oldest rounds are replaced.
TEST(SummarizeTest, TenRoundsKeepSixAndTheSummarizerRequest) {
  Conversation conv = TenRounds();
  PutAt(conv, 70);
  auto provider = std::make_shared<ScriptedProvider>();
  // The blanks around the reply are there to show that the strategy strips them: the notice below
  // is expected to hold the bare text.
  provider->Answer("  Task goal: test.\n");
  Summarize strategy({.summarizer = NewProviderSummarizer(provider)});
  // This has to be a copy, since Compact changes the conversation and the kept messages are
  // compared with their old state.
  const std::vector<Message> before = conv.GetMessages();
  ASSERT_TRUE(strategy.ShouldCompact(&conv));

  auto result = strategy.Compact(base::Context::Background(), &conv);
  ASSERT_TRUE(result) << result.error().message();

  // [system, first user message, summary, the six newest rounds]
  const std::vector<Message>& after = conv.GetMessages();
  // Three messages in front and six rounds of four make 27.
  ASSERT_EQ(after.size(), 3u + 6 * 4);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2].role, "user");
  EXPECT_EQ(after[2].content, SummaryNotice(4, 15, "Task goal: test."));
  EXPECT_THAT(after[2].content,
              StartsWith("[COMPACTED] Early conversation summarized: the 4 oldest round(s) (15 "
                         "messages) were replaced by the summary below."));
  EXPECT_EQ(after[3].content, "question 4");
  // Index 17 is the system message plus the four dropped rounds of four messages; the 24 messages
  // from there on must be the same ones, in the same order.
  EXPECT_TRUE(std::equal(after.begin() + 3, after.end(), before.begin() + 17));
  ExpectCallsAndResultsTogether(after);

  EXPECT_EQ(result->summary, after[2].content);
  EXPECT_EQ(result->summary_role, "user");
  EXPECT_EQ(result->kept_from_index, 1 + 16);  // the 5th round starts at 16 in the rest
  // The system message and the first user message keep their places, so their old indices are 0
  // and 1.
  EXPECT_THAT(result->kept_prefix_indices, ElementsAre(0, 1));
  EXPECT_TRUE(result->anchorable);
  EXPECT_EQ(result->pre_len, 41);
  // The reported usage is cleared by the replacement.
  EXPECT_EQ(conv.GetActualTokens(), (std::pair<int64_t, int64_t>(0, 0)));

  // The list is held in a local because req refers into it; a reference into the temporary
  // returned by requests() would dangle.
  auto requests = provider->requests();
  ASSERT_EQ(requests.size(), 1u);
  const provider::MessageRequest& req = requests[0];
  EXPECT_EQ(req.max_tokens, 1024);
  // The summarizer sets only the message and the token limit, so the other fields must still be at
  // their defaults.
  EXPECT_TRUE(req.system_prompt.empty());
  EXPECT_TRUE(req.tools.empty());
  EXPECT_TRUE(req.tool_choice.empty());
  EXPECT_EQ(req.temperature, 0);
  ASSERT_EQ(req.messages.size(), 1u);
  EXPECT_EQ(req.messages[0].role, "user");
  // Rebuilds the expected transcript of the four dropped rounds. Round 0 has no user entry because
  // that message stays in the conversation and is not summarized. The tool result is labelled with
  // the tool's name, which the message itself lacks and which has to come from the call with the
  // same id.
  std::string transcript;
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) transcript += "[user]\nquestion " + n + "\n\n";
    transcript += "[assistant]\n-> tool_call read({\"path\":\"f" + n + "\"})\n\n";
    transcript += "[tool result of read]\ncontents " + n + "\n\n";
    transcript += "[assistant]\n" + RepeatText("\xe7\xad\x94", 2) + "\n\n";
  }
  EXPECT_EQ(req.messages[0].content, std::string(kDefaultSummarizerPrompt) + "\n" + transcript);
}

// Compact is called without asking ShouldCompact first and still does its work: the question is
// advice to the caller, not a condition inside Compact. Keeping nine of ten rounds drops one, and
// with its user message kept that leaves three messages to summarize.
TEST(SummarizeTest, CustomPromptAndMaxTokens) {
  Conversation conv = TenRounds();
  auto provider = std::make_shared<ScriptedProvider>();
  provider->Answer("summary");
  Summarize strategy({.summarizer = std::make_shared<ProviderSummarizer>(provider, 300),
                      .prompt = "Summarize briefly.",
                      .keep_rounds = 9});
  ASSERT_TRUE(strategy.Compact(base::Context::Background(), &conv));
  auto req = provider->requests().at(0);
  EXPECT_EQ(req.max_tokens, 300);
  EXPECT_THAT(req.messages[0].content,
              StartsWith("Summarize briefly.\n[assistant]\n-> tool_call read({\"path\":\"f0\"})"));
  // Nine rounds kept; only the first round's other messages were summarised.
  EXPECT_EQ(conv.GetMessages()[2].content, SummaryNotice(1, 3, "summary"));
}

// Without a system message the prefix is empty, so the indices lose the offset of one: the fifth
// round starts at 16, not 17, and the first user message is the only kept prefix.
TEST(SummarizeTest, WithoutSystemMessage) {
  Conversation conv = TenRounds(/*with_system=*/false);
  auto provider = std::make_shared<ScriptedProvider>();
  provider->Answer("s");
  Summarize strategy({.summarizer = NewProviderSummarizer(provider)});
  auto result = strategy.Compact(base::Context::Background(), &conv);
  ASSERT_TRUE(result);
  EXPECT_THAT(result->kept_prefix_indices, ElementsAre(0));
  EXPECT_EQ(result->kept_from_index, 16);
  EXPECT_EQ(conv.GetMessages()[0].content, "question 0");
}

// The first notice has the user role, so on the second pass it forms a round of its own. The list
// then holds twelve rounds: the first question, the notice, the six kept ones and four new ones.
// Six are dropped, the notice among them, which is why the earlier summary has to reach the model
// through the transcript.
TEST(SummarizeTest, SecondSummaryCarriesTheFirst) {
  Conversation conv = TenRounds();
  auto provider = std::make_shared<ScriptedProvider>();
  provider->Answer("first summary");
  provider->Answer("second summary");
  Summarize strategy({.summarizer = NewProviderSummarizer(provider)});
  ASSERT_TRUE(strategy.Compact(base::Context::Background(), &conv));
  // Numbering goes on from 10 so that the new call ids don't collide with those of the kept
  // rounds.
  for (int i = 10; i < 14; ++i) AddRound(conv, i);
  auto result = strategy.Compact(base::Context::Background(), &conv);
  ASSERT_TRUE(result);
  std::string second = provider->requests().at(1).messages[0].content;
  // One more than the prompt's length skips the newline between the prompt and the transcript.
  std::string transcript = second.substr(std::string(kDefaultSummarizerPrompt).size() + 1);
  EXPECT_THAT(transcript, StartsWith("[user]\n" + SummaryNotice(4, 15, "first summary") +
                                     "\n\n...\n\n[user]\nquestion 4\n\n"));
  EXPECT_THAT(conv.GetMessages()[2].content, HasSubstr("second summary"));
  // The scripted reply does not repeat the first summary, so finding it here would mean that the
  // old notice had survived beside the new one.
  EXPECT_THAT(conv.GetMessages()[2].content, Not(HasSubstr("first summary")));
  ExpectCallsAndResultsTogether(conv.GetMessages());
}

// Each case fails at a different point, and in each the message texts must be as before. That is
// what lets a fallback strategy start from the full conversation.
TEST(SummarizeTest, FailuresLeaveTheConversationUntouched) {
  struct Case {
    const char* name;
    std::shared_ptr<Summarizer> summarizer;
    std::chrono::milliseconds timeout;
    std::string error;
  };
  auto blank = std::make_shared<ScriptedProvider>();
  blank->Answer(" \n\t ");
  auto failing = std::make_shared<ScriptedProvider>();
  failing->Answer(base::Result<std::string>(std::unexpected(base::Error("HTTP 500: boom"))));
  const std::vector<Case> cases = {
      {"no summarizer", nullptr, {}, "compact: no summarizer configured"},
      {"blank answer",
       NewProviderSummarizer(blank),
       {},
       "compact: summarizer returned an empty summary"},
      {"provider error",
       NewProviderSummarizer(failing),
       {},
       "compact: summarizer failed: HTTP 500: boom"},
      {"no provider",
       NewProviderSummarizer(nullptr),
       {},
       "compact: summarizer failed: providersummarizer: no provider configured"},
      {"time limit", std::make_shared<StalledSummarizer>(), std::chrono::milliseconds(20),
       "compact: summarizer failed: context deadline exceeded"},
  };
  for (const Case& c : cases) {
    Conversation conv = TenRounds();
    const auto before = Contents(conv);
    Summarize strategy({.summarizer = c.summarizer, .timeout = c.timeout});
    auto result = strategy.Compact(base::Context::Background(), &conv);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message(), c.error) << c.name;
    EXPECT_EQ(Contents(conv), before) << c.name;
  }
  EXPECT_FALSE(Summarize({}).ShouldCompact(nullptr));
  Conversation conv = TenRounds();
  PutAt(conv, 90);
  EXPECT_FALSE(Summarize({}).ShouldCompact(&conv));  // no summariser: never asks
}

// The context is cancelled before the call, so the summarizer's wait ends at once. The error must
// still be recognizable as a cancellation after the strategy has passed it on.
TEST(SummarizeTest, CallersCancellationEndsTheCall) {
  Conversation conv = TenRounds();
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  cancel();
  Summarize strategy({.summarizer = std::make_shared<StalledSummarizer>()});
  auto result = strategy.Compact(ctx, &conv);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().IsCanceled());
}

// A single round leaves nothing to remove, because the newest round always stays. Both strategies
// report success with an empty result instead of an error, and no model request is spent.
TEST(StrategiesTest, SystemAndOneRoundIsNeverCompacted) {
  Conversation conv;
  conv.AddMessage({.role = "system", .content = "sys"});
  AddRound(conv, 0, 500);
  PutAt(conv, 75);  // above the low watermark, below the high one
  auto provider = std::make_shared<ScriptedProvider>();
  Summarize summarize({.summarizer = NewProviderSummarizer(provider)});
  Trim trim;
  EXPECT_FALSE(summarize.ShouldCompact(&conv));
  EXPECT_FALSE(trim.ShouldCompact(&conv));
  auto s = summarize.Compact(base::Context::Background(), &conv);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->empty());
  auto t = trim.Compact(base::Context::Background(), &conv);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->empty());
  EXPECT_EQ(conv.MessageCount(), 5u);
  EXPECT_TRUE(provider->requests().empty());
}

// A null conversation is a normal input: no strategy asks to run, and a direct Compact gives an
// empty success. The chain gets there because neither member asks, so its untouched default result
// is returned.
TEST(StrategiesTest, AbsentConversation) {
  auto provider = std::make_shared<ScriptedProvider>();
  Summarize summarize({.summarizer = NewProviderSummarizer(provider)});
  Trim trim;
  Combo combo(std::make_shared<Summarize>(summarize), std::make_shared<Trim>(trim));
  for (Strategy* s : std::vector<Strategy*>{&summarize, &trim, &combo}) {
    EXPECT_FALSE(s->ShouldCompact(nullptr));
    auto r = s->Compact(base::Context::Background(), nullptr);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
  }
}

// The trim removes the same four rounds as the summary does and puts its notice in the same place,
// so the counts and indices match those of the summary test. Comparing the whole result also
// catches a field that was set by mistake.
TEST(TrimTest, DropsOldestRoundsWithNotice) {
  Conversation conv = TenRounds();
  PutAt(conv, 70);
  const std::vector<Message> before = conv.GetMessages();
  Trim trim;
  ASSERT_TRUE(trim.ShouldCompact(&conv));
  auto result = trim.Compact(base::Context::Background(), &conv);
  ASSERT_TRUE(result);
  const std::vector<Message>& after = conv.GetMessages();
  ASSERT_EQ(after.size(), 3u + 24);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2].content, TrimNotice(4, 15));
  EXPECT_EQ(after[2].content,
            "[Context compacted: 4 oldest round(s) (15 messages) were removed to fit the token "
            "budget. Tool outputs from those rounds are gone; re-run a tool if you need its result "
            "again.]");
  EXPECT_TRUE(std::equal(after.begin() + 3, after.end(), before.begin() + 17));
  ExpectCallsAndResultsTogether(after);
  EXPECT_EQ(*result, (Result{.summary = TrimNotice(4, 15),
                             .summary_role = "user",
                             .kept_from_index = 17,
                             .kept_prefix_indices = {0, 1},
                             .anchorable = true,
                             .pre_len = 41}));
}

// A system message that is a large share of the total, one tiny first round
// and six rounds of real work: dropping the first round would only swap its
// answer for a longer notice.
Conversation TinyOldRound() {
  Conversation conv;
  conv.AddMessage({.role = "system", .content = RepeatText("\xe7\xb3\xbb", 600)});
  conv.AddMessage({.role = "user", .content = "hi"});
  conv.AddMessage({.role = "assistant", .content = "ok"});
  // These six rounds fill the default keep count, so only the tiny round can go. Its question is
  // kept, which leaves the two-letter answer as the sole message to drop.
  for (int i = 1; i <= 6; ++i) AddRound(conv, i, 100);
  return conv;
}

// Between the two watermarks the strategy asks only if a removal would help, so at 70 percent it
// stays quiet. Above the high one it asks regardless, and at 85 percent Compact then finds nothing
// worth doing and returns an empty result.
TEST(TrimTest, NoPlanWhenDroppingDoesNotHelp) {
  Conversation conv = TinyOldRound();
  PutAt(conv, 70);
  EXPECT_FALSE(
      Trim({.low_watermark_percent = 60, .high_watermark_percent = 80}).ShouldCompact(&conv));

  conv = TinyOldRound();
  PutAt(conv, 85);
  const auto before = Contents(conv);
  Trim trim({.low_watermark_percent = 60, .high_watermark_percent = 80});
  EXPECT_TRUE(trim.ShouldCompact(&conv));
  auto result = trim.Compact(base::Context::Background(), &conv);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->empty());
  // The hard trim only cuts a conversation above its whole window.
  EXPECT_EQ(Contents(conv), before);
}

// Usage of 50 percent is under the default low watermark of 60, so a direct call leaves all 41
// messages alone too.
TEST(TrimTest, BelowTheLowWatermarkNothingHappens) {
  Conversation conv = TenRounds();
  PutAt(conv, 50);
  Trim trim;
  EXPECT_FALSE(trim.ShouldCompact(&conv));
  auto result = trim.Compact(base::Context::Background(), &conv);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->empty());
  EXPECT_EQ(conv.MessageCount(), 41u);
}

// Rounds of about 1300 tokens in a window of 10000 with both watermarks at
// 80%: the summary keeps the conversation above 80%, so the trim runs too.
TEST(ComboTest, DesktopKindReportsTheSummary) {
  Conversation conv;
  conv.AddMessage({.role = "system", .content = "sys"});
  for (int i = 0; i < 10; ++i) AddRound(conv, i, 1280);
  conv.set_max_tokens(10000);
  auto provider = std::make_shared<ScriptedProvider>();
  // Six kept rounds cost about 7800 tokens, which fits under the mark of 8000. A summary of 1500
  // tokens lifts the total to about 9300, so the fallback asks to run in its turn.
  provider->Answer(RepeatText("\xe6\x91\x98", 1500));
  Combo combo(std::make_shared<Summarize>(SummarizeOptions{
                  .summarizer = NewProviderSummarizer(provider), .low_watermark_percent = 80}),
              std::make_shared<Trim>(TrimOptions{.low_watermark_percent = 80}));
  ASSERT_TRUE(combo.ShouldCompact(&conv));
  auto result = combo.Compact(base::Context::Background(), &conv);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_THAT(result->summary, StartsWith("[COMPACTED]"));
  EXPECT_TRUE(result->anchorable);
  EXPECT_EQ(provider->requests().size(), 1u);
  // The trim then replaced the summary message with its notice.
  const auto& after = conv.GetMessages();
  ASSERT_GE(after.size(), 3u);
  EXPECT_EQ(after[1].content, "question 0");
  // The trim sees eight rounds: the first question, the summary notice and the six kept ones. It
  // drops the two oldest but keeps the question, so two rounds cost only one message. The reported
  // result is still the summary, although its message is gone from the conversation.
  EXPECT_THAT(after[2].content, StartsWith("[Context compacted: 2 oldest round(s) (1 messages)"));
  ExpectCallsAndResultsTogether(after);
  EXPECT_LE(conv.GetTotalTokens(), 8000);
}

// A blank reply counts as a failure and leaves the conversation whole, so the trim finds all ten
// rounds and reports the usual 4 and 15.
TEST(ComboTest, BlankSummaryFallsBackToTrim) {
  Conversation conv = TenRounds();
  PutAt(conv, 70);
  auto provider = std::make_shared<ScriptedProvider>();
  provider->Answer("   ");
  Combo combo(
      std::make_shared<Summarize>(SummarizeOptions{.summarizer = NewProviderSummarizer(provider)}),
      std::make_shared<Trim>());
  // The capture has to exist before Compact runs, since both log lines are written during that
  // call.
  base::log::ScopedCapture log;
  auto result = combo.Compact(base::Context::Background(), &conv);
  EXPECT_THAT(log.text(),
              HasSubstr("warning: compact: primary strategy failed; falling back "
                        "strategy=engine::compact::Summarize err=compact: summarizer returned an "
                        "empty summary"));
  EXPECT_THAT(log.text(), HasSubstr("compact: trim dropped oldest rounds rounds=4 messages=15"));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->summary, TrimNotice(4, 15));
  EXPECT_EQ(conv.GetMessages()[2].content, TrimNotice(4, 15));
}

// Distinct one-letter errors show which member each part of the joined message comes from. Neither
// summary was applied, so the count stays at 41.
TEST(ComboTest, BothFail) {
  Conversation conv = TenRounds();
  PutAt(conv, 70);
  auto a = std::make_shared<ScriptedProvider>();
  a->Answer(base::Result<std::string>(std::unexpected(base::Error("a"))));
  auto b = std::make_shared<ScriptedProvider>();
  b->Answer(base::Result<std::string>(std::unexpected(base::Error("b"))));
  Combo combo(
      std::make_shared<Summarize>(SummarizeOptions{.summarizer = NewProviderSummarizer(a)}),
      std::make_shared<Summarize>(SummarizeOptions{.summarizer = NewProviderSummarizer(b)}));
  auto result = combo.Compact(base::Context::Background(), &conv);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "compact: primary failed (compact: summarizer failed: a) and fallback failed: "
            "compact: summarizer failed: b");
  EXPECT_EQ(conv.MessageCount(), 41u);
}

// One conversation serves all three chains. The failed primary leaves it unchanged, and the trim's
// count of 4 rounds and 15 messages depends on that, so the order of the parts matters.
TEST(ComboTest, MembersMayBeAbsent) {
  Conversation conv = TenRounds();
  PutAt(conv, 70);
  auto failing = std::make_shared<ScriptedProvider>();
  failing->Answer(base::Result<std::string>(std::unexpected(base::Error("down"))));
  Combo primary_only(
      std::make_shared<Summarize>(SummarizeOptions{.summarizer = NewProviderSummarizer(failing)}),
      nullptr);
  auto r = primary_only.Compact(base::Context::Background(), &conv);
  ASSERT_FALSE(r);
  // With no fallback the primary's error comes back as it is, without the wrapping used when both
  // fail.
  EXPECT_EQ(r.error().message(), "compact: summarizer failed: down");

  Combo fallback_only(nullptr, std::make_shared<Trim>());
  EXPECT_TRUE(fallback_only.ShouldCompact(&conv));
  auto t = fallback_only.Compact(base::Context::Background(), &conv);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->summary, TrimNotice(4, 15));

  Combo none(nullptr, nullptr);
  EXPECT_FALSE(none.ShouldCompact(&conv));
  auto n = none.Compact(base::Context::Background(), &conv);
  ASSERT_TRUE(n);
  EXPECT_TRUE(n->empty());
}

// A setting of 0 reads back as the default of 60, so the chain of 80 and 0 gives 60 and not 0. The
// nested chain gives 70, the lower of its inner 80 and 70, and the missing outer member is
// skipped. A chain with no members falls back to 60.
TEST(LowWatermarkPercentTest, Table) {
  auto summarize80 = std::make_shared<Summarize>(SummarizeOptions{.low_watermark_percent = 80});
  auto trim0 = std::make_shared<Trim>(TrimOptions{.low_watermark_percent = 0});
  auto trim70 = std::make_shared<Trim>(TrimOptions{.low_watermark_percent = 70});
  EXPECT_EQ(LowWatermarkPercent(nullptr), 60);
  EXPECT_EQ(LowWatermarkPercent(summarize80.get()), 80);
  EXPECT_EQ(LowWatermarkPercent(trim0.get()), 60);
  EXPECT_EQ(LowWatermarkPercent(trim70.get()), 70);
  Combo desktop(summarize80, trim0);
  EXPECT_EQ(LowWatermarkPercent(&desktop), 60);
  Combo both80(summarize80, std::make_shared<Trim>(TrimOptions{.low_watermark_percent = 80}));
  EXPECT_EQ(LowWatermarkPercent(&both80), 80);
  Combo nested(std::make_shared<Combo>(summarize80, trim70), nullptr);
  EXPECT_EQ(LowWatermarkPercent(&nested), 70);
  Combo empty(nullptr, nullptr);
  EXPECT_EQ(LowWatermarkPercent(&empty), 60);
}

}  // namespace
}  // namespace engine::compact
