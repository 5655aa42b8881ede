// Message rows: append order, round trips, pages, compaction records,
// corrections and the context figure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/result_matchers.h"
#include "engine/transcript/store.h"
#include "engine/transcript/store_fixture.h"
#include "engine/types/estimate.h"

namespace engine::transcript {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Not;

// Reduces messages to their texts, so that one matcher checks which messages came back and in what
// order.
std::vector<std::string> Contents(const std::vector<types::Message>& msgs) {
  std::vector<std::string> out;
  for (const auto& m : msgs) out.push_back(m.content);
  return out;
}

// The second push starts a new batch in the same session. Its rows must continue at seq 5 instead
// of restarting at 0, which gives one run from 0 to 7.
TEST_F(StoreTest, AppendNumbersMessagesInOrderAndCreatesTheSessionRow) {
  Store& store = OpenStore();
  PushNumbered("s", 0, 5);
  PushNumbered("s", 5, 3);
  auto loaded = store.LoadWithSeqs("s");
  ASSERT_THAT(loaded, IsOk());
  EXPECT_THAT(loaded->seqs, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7));
  EXPECT_EQ(loaded->messages[5].content, "m5");

  auto meta = store.LoadMeta("s");
  ASSERT_THAT(meta, IsOk());
  EXPECT_EQ(meta->title, "");
  EXPECT_EQ(meta->created_at, Now());
  EXPECT_EQ(meta->updated_at, Now());

  // An empty batch succeeds but writes nothing, so no session row appears for it.
  ASSERT_TRUE(store.Push("empty", {}));
  ASSERT_TRUE(store.Flush());
  EXPECT_EQ(QueryOne("SELECT count(*) FROM sessions WHERE id = ?", "empty"), "0");
}

TEST_F(StoreTest, MessageFieldsSurviveTheRoundTrip) {
  Store& store = OpenStore();
  types::Message assistant = Msg("assistant", "");
  assistant.reasoning_content = "thinking";
  assistant.tool_calls = {{"call_1", "read", R"({"path":"a <b>.txt"})"}, {"call_2", "ls", ""}};
  assistant.available_tools = R"([{"name":"read"}])";
  assistant.tool_choice = "auto";
  // Three hours before the clock's time, so that a stored timestamp can be told apart from the
  // time of writing, which the user message without a time gets below.
  assistant.timestamp = Now() - std::chrono::hours(3);
  types::Message tool = Msg("tool", "file text");
  tool.tool_call_id = "call_1";
  ASSERT_TRUE(store.Push("s", {Msg("user", "read it"), assistant, tool}));
  ASSERT_TRUE(store.Flush());

  auto msgs = store.Load("s");
  ASSERT_THAT(msgs, IsOk());
  ASSERT_EQ(msgs->size(), 3u);
  const types::Message& got = (*msgs)[1];
  EXPECT_EQ(got.role, "assistant");
  EXPECT_EQ(got.reasoning_content, "thinking");
  ASSERT_EQ(got.tool_calls.size(), 2u);
  EXPECT_EQ(got.tool_calls[0].id, "call_1");
  EXPECT_EQ(got.tool_calls[0].name, "read");
  EXPECT_EQ(got.tool_calls[0].input, R"({"path":"a \u003cb\u003e.txt"})");
  EXPECT_EQ(got.tool_calls[1].input, "null") << "an empty input is stored as null";
  EXPECT_EQ(got.available_tools, "") << "offered tools are not stored";
  EXPECT_EQ(got.tool_choice, "");
  EXPECT_EQ(got.timestamp, assistant.timestamp);
  EXPECT_EQ((*msgs)[2].tool_call_id, "call_1");
  EXPECT_EQ((*msgs)[0].timestamp, Now()) << "a message without a time gets the time of writing";

  // Empty texts are written as text, not NULL.
  EXPECT_EQ(QueryOne("SELECT count(*) FROM messages WHERE reasoning_content IS NULL OR "
                     "tool_call_id IS NULL OR tool_calls IS NULL"),
            "0");
  // The user message has no tool calls, and the column holds an empty JSON array for it.
  EXPECT_EQ(QueryOne("SELECT tool_calls FROM messages WHERE seq = 0"), "[]");
}

TEST_F(StoreTest, ResolveSeqAndUpdateMessage) {
  Store& store = OpenStore();
  ASSERT_TRUE(
      store.Push("s", {Msg("user", "same"), Msg("assistant", "same"), Msg("user", "same")}));
  ASSERT_TRUE(store.Flush());
  // Seq 0 and seq 2 are both user rows with this text, and the later one wins. The role is part of
  // the match, hence 1 for the assistant, and letter case counts.
  EXPECT_EQ(store.ResolveSeq("s", "user", "same"), 2);
  EXPECT_EQ(store.ResolveSeq("s", "assistant", "same"), 1);
  EXPECT_EQ(store.ResolveSeq("s", "user", "Same"), std::nullopt);
  EXPECT_EQ(store.ResolveSeq("other", "user", "same"), std::nullopt);

  ASSERT_TRUE(store.UpdateMessage("s", 1, "rewritten"));
  EXPECT_EQ((*store.Load("s"))[1].content, "rewritten");
  // Only seqs 0 to 2 exist. An update that hits no row must be reported, with the session and seq
  // in the text.
  auto missing = store.UpdateMessage("s", 9, "x");
  ASSERT_THAT(missing, Not(IsOk()));
  EXPECT_EQ(missing.error().message(), "transcript: no row for session s seq 9");
}

// One LoadPage call on a session of `rows` messages numbered from 0. A `before` of 0 asks for the
// newest page; any other value asks for rows with a smaller seq. Long pages list only their first
// and last seq, so the size is given separately.
struct PageCase {
  const char* name;
  int rows;
  int page_size;
  int64_t before;
  std::vector<int64_t> want_seqs;  // of the page's messages, first and last when long
  size_t want_size;
  // The seq of the page's first message, or -1 when the page is empty.
  int64_t want_earliest;
  bool want_more;
};

class PageTest : public StoreTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageTest, PagesWithoutCompaction) {
  const PageCase& c = GetParam();
  Store& store = OpenStore();
  PushNumbered("s", 0, c.rows);
  auto page = store.LoadPage("s", c.page_size, c.before);
  ASSERT_THAT(page, IsOk());
  EXPECT_EQ(page->messages.size(), c.want_size);
  // front() and back() need an element, and the empty session has none on either side.
  if (!page->messages.empty()) {
    EXPECT_EQ(page->messages.front().content, "m" + std::to_string(c.want_seqs.front()));
    EXPECT_EQ(page->messages.back().content, "m" + std::to_string(c.want_seqs.back()));
  }
  EXPECT_EQ(page->earliest_seq, c.want_earliest);
  EXPECT_EQ(page->has_more, c.want_more);
  EXPECT_EQ(page->total_count, c.rows);
}

// With 3 rows and a page size of 2, the newest page is seqs 1 and 2 with earliest 1. Passing that
// 1 as `before` yields only seq 0, so the bound is exclusive. In the 600-row case the default of
// 500 leaves out seqs 0 to 99, which makes 100 the earliest and has_more true; 2100 rows capped at
// 2000 also start at 100.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageTest,
    ::testing::Values(PageCase{"NewestTwoOfThree", 3, 2, 0, {1, 2}, 2, 1, true},
                      PageCase{"OlderPageReachesTheStart", 3, 2, 1, {0}, 1, 0, false},
                      PageCase{"ExactlyFullPageHasNoMore", 4, 4, 0, {0, 3}, 4, 0, false},
                      PageCase{"SizeZeroMeans500", 600, 0, 0, {100, 599}, 500, 100, true},
                      PageCase{
                          "SizeAbove2000Means2000", 2100, 5000, 0, {100, 2099}, 2000, 100, true},
                      PageCase{"EmptySession", 0, 10, 0, {}, 0, -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

class CompactionTest : public StoreTest {
 protected:
  // The base fixture has to be set up before a store can be opened. Each test then starts with
  // rows 0 to 14 and reaches the store through store_.
  void SetUp() override {
    StoreTest::SetUp();
    OpenStore();
    PushNumbered("s", 0, 15);
  }
};

TEST_F(CompactionTest, PageShowsKeptPrefixThenSummaryThenRecentRows) {
  Store& store = *store_;
  // The record's values are session, summary, summary role, the last seq the summary covers, the
  // kept prefix seqs and the creation time. Rows 1 to 9 drop out of view here, leaving 1 prefix
  // row, the summary and 5 recent rows: 7 messages.
  ASSERT_TRUE(store.SaveCompaction({"s", "the summary", "user", 9, {0}, {}}));
  auto page = store.LoadPage("s", 100, 0);
  ASSERT_THAT(page, IsOk());
  EXPECT_THAT(Contents(page->messages),
              ElementsAre("m0", "the summary", "m10", "m11", "m12", "m13", "m14"));
  EXPECT_EQ(page->messages[1].role, "user");
  EXPECT_EQ(page->messages[1].timestamp, Now());
  EXPECT_EQ(page->earliest_seq, 0);
  EXPECT_FALSE(page->has_more);
  EXPECT_EQ(page->total_count, 7);
  // Count follows the compacted view as well; the table still holds 15 rows.
  EXPECT_EQ(*store.Count("s"), 7);

  auto loaded = store.LoadWithSeqs("s");
  ASSERT_THAT(loaded, IsOk());
  EXPECT_EQ(Contents(loaded->messages), Contents(page->messages));
  // The summary is not a row of `messages`, so -1 stands in for its seq.
  EXPECT_THAT(loaded->seqs, ElementsAre(0, -1, 10, 11, 12, 13, 14));
}

TEST_F(CompactionTest, WithoutPrefixTheSummaryLeadsAndEarliestIsMinusOne) {
  Store& store = *store_;
  ASSERT_TRUE(store.SaveCompaction({"s", "the summary", "user", 9, {}, {}}));
  auto page = store.LoadPage("s", 100, 0);
  ASSERT_THAT(page, IsOk());
  EXPECT_THAT(Contents(page->messages),
              ElementsAre("the summary", "m10", "m11", "m12", "m13", "m14"));
  EXPECT_EQ(page->earliest_seq, -1);
  EXPECT_EQ(page->total_count, 6);
}

TEST_F(CompactionTest, AnOlderAnchorNeverReplacesALaterOne) {
  Store& store = *store_;
  ASSERT_TRUE(store.SaveCompaction({"s", "later", "user", 9, {0, 1}, {}}));
  // Anchor 5 lies before the stored 9. The save still reports success, but the stored record keeps
  // all its fields.
  ASSERT_TRUE(store.SaveCompaction({"s", "older", "assistant", 5, {}, {}}));
  auto record = store.LoadCompaction("s");
  ASSERT_TRUE(record.has_value() && record->has_value());
  EXPECT_EQ((*record)->summary, "later");
  EXPECT_EQ((*record)->kept_after_seq, 9);
  EXPECT_THAT((*record)->kept_prefix_seqs, ElementsAre(0, 1));
  EXPECT_EQ((*record)->created_at, Now()) << "a zero time is saved as now";

  // Moves the clock so that the explicit time below differs from both the first record's time and
  // the current one. Anchor 12 is past 9, so this record replaces the old one.
  Advance(5);
  ASSERT_TRUE(
      store.SaveCompaction({"s", "newest", "user", 12, {}, Now() - std::chrono::seconds(1)}));
  EXPECT_EQ((*store.LoadCompaction("s"))->summary, "newest");
  EXPECT_EQ((*store.LoadCompaction("s"))->created_at, Now() - std::chrono::seconds(1));
  // A session without a compaction is a successful result holding no record, not an error.
  EXPECT_FALSE(store.LoadCompaction("other")->has_value());
}

TEST_F(CompactionTest, ABrokenPrefixColumnIsAnError) {
  ASSERT_TRUE(store_->SaveCompaction({"s", "x", "user", 9, {}, {}}));
  {
    // The inner scope releases the peer's connection before the store reads again. The text is a
    // valid JSON array, but 1.5 is no integer, so DecodePrefixSeqs rejects it.
    auto peer = Peer();
    auto conn = peer->Lock();
    ASSERT_TRUE(conn->Run("UPDATE compactions SET kept_prefix_seqs = ?", "[1.5]"));
  }
  auto record = store_->LoadCompaction("s");
  ASSERT_THAT(record, Not(IsOk()));
  EXPECT_THAT(record.error().message(), ::testing::StartsWith("transcript: parse prefix: "));
  // Loading must not fall back to the uncompacted history when the record can't be read: Load
  // fails too, and LoadPage passes on the same message.
  EXPECT_THAT(store_->Load("s"), Not(IsOk()));
  EXPECT_EQ(store_->LoadPage("s", 10, 0).error().message(), record.error().message());
}

TEST_F(StoreTest, AThousandMessagesReadBackInPagesAcrossACompaction) {
  Store& store = OpenStore();
  for (int i = 0; i < 1000; i += 100) PushNumbered("s", i, 100);
  // The system message and the first user message stay in front of the summary.
  ASSERT_TRUE(store.SaveCompaction({"s", "summary of 2..599", "user", 599, {0, 1}, {}}));
  auto whole = store.LoadWithSeqs("s");
  ASSERT_THAT(whole, IsOk());
  // Two prefix rows, the summary, and rows 600 to 999.
  ASSERT_EQ(whole->messages.size(), 2u + 1u + 400u);
  EXPECT_EQ(whole->messages[2].content, "summary of 2..599");
  EXPECT_EQ(whole->messages[3].content, "m600");

  // 401 ends the first page between the two prefix rows; 402 is every row
  // on one page.
  struct Paging {
    // The summary takes no place in the page size: 402 rows are paged, though 403 messages are
    // shown. At 5 a page, 80 pages hold 400 rows and an 81st is needed; at 64, six hold 384 and a
    // seventh the rest. At 401 one page is still enough, because the page that reaches the prefix
    // brings all of it.
    int page_size;
    int want_pages;
  };
  for (Paging paging : {Paging{5, 81}, Paging{64, 7}, Paging{401, 1}, Paging{402, 1}}) {
    SCOPED_TRACE(::testing::Message() << "page size " << paging.page_size);
    std::vector<std::string> collected;
    int64_t before = 0;
    int pages = 0;
    while (true) {
      auto page = store.LoadPage("s", paging.page_size, before);
      ASSERT_THAT(page, IsOk());
      ++pages;
      EXPECT_EQ(page->total_count, 403);
      auto contents = Contents(page->messages);
      // Pages arrive newest first while each page runs oldest to newest, so every page goes in
      // front of those already collected.
      collected.insert(collected.begin(), contents.begin(), contents.end());
      if (!page->has_more) {
        EXPECT_EQ(page->earliest_seq, 0);
        break;
      }
      // A zero here would be passed back as `before` and fetch the newest page again, so the loop
      // would never move on.
      ASSERT_GT(page->earliest_seq, 0);
      before = page->earliest_seq;
      ASSERT_LT(pages, 1000) << "paging does not end";
    }
    EXPECT_EQ(pages, paging.want_pages);
    EXPECT_THAT(collected, ElementsAreArray(Contents(whole->messages)));
  }
}

// A usage fact belongs to the assistant row that was newest when it was queued, not when it is
// flushed. All of these writes are flushed together, yet 0/5 lands on a1 at seq 1, past the tool
// row, and a2 keeps 0/0.
TEST_F(StoreTest, UsageStampsTheNewestAssistantMessageQueuedBeforeIt) {
  Store& store = OpenStore();
  ASSERT_TRUE(store.Push("s", {Msg("user", "q"), Msg("assistant", "a1"), Msg("tool", "t")}));
  store.PushUsage("s", 0, 5);
  ASSERT_TRUE(store.Push("s", {Msg("assistant", "a2")}));
  store.PushUsage("s", 0, 0);   // nothing to record
  store.PushUsage("", 10, 10);  // no session
  ASSERT_TRUE(store.Flush());
  // The inner query sorts the rows by seq before they are joined into one line of
  // seq:input/output.
  EXPECT_EQ(QueryOne("SELECT group_concat(x, ' ') FROM (SELECT seq || ':' || usage_input || '/' "
                     "|| usage_output AS x FROM messages ORDER BY seq)"),
            "0:0/0 1:0/5 2:0/0 3:0/0");
  EXPECT_TRUE(warnings().empty());

  // The first fact is queued before the session has any message, the second after a user message
  // only. Neither finds an assistant row, so each gives one warning.
  store.PushUsage("no_assistant", 3, 4);
  ASSERT_TRUE(store.Push("no_assistant", {Msg("user", "q")}));
  store.PushUsage("no_assistant", 3, 4);
  ASSERT_TRUE(store.Flush()) << "a usage fact without a row is only a warning";
  auto logged = warnings();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].message, "transcript: stamp usage failed");
  EXPECT_EQ(logged[0].session, "no_assistant");
  EXPECT_EQ(logged[0].error, "transcript: find turn assistant row: no rows in result set");
}

class ContextUsageTest : public StoreTest {
 protected:
  // Sums the per-message estimates, so the expected figures follow the estimator and need no fixed
  // numbers.
  int64_t Estimate(const std::vector<types::Message>& msgs) {
    int64_t sum = 0;
    for (const auto& m : msgs) sum += types::MessageTokens(m);
    return sum;
  }
};

TEST_F(ContextUsageTest, ReportedUsagePlusEstimatesOfLaterMessages) {
  Store& store = OpenStore();
  std::vector<types::Message> tail = {Msg("tool", "some tool output here"),
                                      Msg("user", "next question")};
  ASSERT_TRUE(store.Push("s", {Msg("user", "question"), Msg("assistant", "answer")}));
  store.PushUsage("s", 1000, 200);
  ASSERT_TRUE(store.Push("s", tail));
  ASSERT_TRUE(store.Flush());
  ContextFigure figure = store.ContextUsage("s");
  EXPECT_TRUE(figure.actual);
  // The reported 1000 + 200 cover the conversation up to and including the answer; only the two
  // later messages are estimated. The figure still counts as actual.
  EXPECT_EQ(figure.tokens, 1200 + Estimate(tail));
}

TEST_F(ContextUsageTest, UsageFromBeforeTheCompactionIsIgnored) {
  Store& store = OpenStore();
  ASSERT_TRUE(store.Push("s", {Msg("user", "question"), Msg("assistant", "answer")}));
  store.PushUsage("s", 1000, 200);
  ASSERT_TRUE(store.Push("s", {Msg("user", "more"), Msg("assistant", "more answer")}));
  ASSERT_TRUE(store.Flush());
  Advance(60);
  // Anchor 1 puts the assistant row that carries 1000/200 behind the summary. The two rows left in
  // view have no usage, so the whole visible list, summary included, is estimated.
  ASSERT_TRUE(store.SaveCompaction({"s", "summary", "user", 1, {}, {}}));
  auto visible = store.Load("s");
  ASSERT_THAT(visible, IsOk());
  ContextFigure figure = store.ContextUsage("s");
  EXPECT_FALSE(figure.actual);
  EXPECT_EQ(figure.tokens, Estimate(*visible));

  // A newer assistant row with usage counts again.
  Advance(60);
  ASSERT_TRUE(store.Push("s", {Msg("user", "again"), Msg("assistant", "again answer")}));
  store.PushUsage("s", 500, 50);
  ASSERT_TRUE(store.Flush());
  figure = store.ContextUsage("s");
  EXPECT_TRUE(figure.actual);
  // The usage sits on the last row, so there is nothing later to estimate: 500 + 50.
  EXPECT_EQ(figure.tokens, 550);
}

TEST_F(ContextUsageTest, UnknownOrEmptySessionIsZero) {
  Store& store = OpenStore();
  ContextFigure figure = store.ContextUsage("nobody");
  EXPECT_EQ(figure.tokens, 0);
  EXPECT_FALSE(figure.actual);
  // Rows without recorded usage give a pure estimate, so `actual` stays false even though the
  // session exists.
  PushNumbered("s", 0, 2);
  figure = store.ContextUsage("s");
  EXPECT_FALSE(figure.actual);
  EXPECT_EQ(figure.tokens, Estimate(*store.Load("s")));
}

}  // namespace
}  // namespace engine::transcript
