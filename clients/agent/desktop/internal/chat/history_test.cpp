/*
 * Exercises History against a real file, mostly by writing through its methods and checking with
 * Load or with SQL on a second connection. That second connection also plants what the methods
 * don't write themselves: compaction records, shifted seq numbers, a failing trigger, Base64
 * arguments. The tests cover opening, conversion of the oldest layout, compaction, appending and
 * saving, usage counts, the size warning, rollback and concurrent first use. The fixture's fixed
 * clock and captured log make times and warnings exact.
 */
#include "clients/agent/desktop/internal/chat/history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/chat/history_fixture.h"
#include "engine/transcript/store.h"

namespace desktop::chat {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::vector<std::string> Contents(const std::vector<types::Message>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.content);
  return out;
}

std::vector<int64_t> Seqs(const std::vector<types::Message>& messages) {
  std::vector<int64_t> out;
  for (const auto& m : messages) out.push_back(m.db_seq);
  return out;
}

// Constructing a History must not touch the disk. Rename is enough to create the file, even though
// no session "x" exists to be renamed.
TEST_F(HistoryTest, NothingIsOpenedBeforeTheFirstOperation) {
  Open();
  EXPECT_FALSE(std::filesystem::exists(path_));
  ASSERT_THAT(history_->Rename("x", "y"), IsOk());
  EXPECT_TRUE(std::filesystem::exists(path_));
}

// Checks the schema by name and then by use: the engine's own store has to open the same file and
// find the message.
TEST_F(HistoryTest, CreatesTheTranscriptSchema) {
  ASSERT_THAT(Open().AppendMessages("s", {Msg("user", "hi")}), IsOk());
  for (const char* table : {"sessions", "messages", "compactions"}) {
    EXPECT_EQ(QueryOne("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?", table),
              "1")
        << table;
  }
  EXPECT_EQ(QueryOne("SELECT count(*) FROM sqlite_master WHERE name='idx_messages_session_seq'"),
            "1");
  EXPECT_EQ(QueryOne("SELECT count(*) FROM pragma_table_info('messages') "
                     "WHERE name IN ('usage_input','usage_output')"),
            "2");
  EXPECT_EQ(QueryOne("PRAGMA journal_mode"), "wal");

  // The engine's transcript store reads what this package wrote.
  history_.reset();
  auto store = engine::transcript::Store::Open(path_);
  ASSERT_THAT(store, IsOk());
  auto loaded = (*store)->Load("s");
  ASSERT_THAT(loaded, IsOk());
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ((*loaded)[0].content, "hi");
}

TEST_F(HistoryTest, OldestLayoutIsConvertedOnce) {
  MakeOldestFile();
  Open();
  auto good = history_->Load("s_good");
  ASSERT_THAT(good, IsOk());
  EXPECT_EQ(good->title, "Good chat");
  EXPECT_THAT(Seqs(good->messages), ElementsAre(0, 1, 2));
  EXPECT_THAT(Contents(good->messages), ElementsAre("read a.txt", "", "hello"));
  ASSERT_EQ(good->messages[1].tool_calls.size(), 1u);
  // The fixture holds this input as Base64, while callers get plain JSON text.
  EXPECT_EQ(good->messages[1].tool_calls[0].input, R"({"path":"a.txt"})");
  EXPECT_EQ(good->messages[1].reasoning_content, "look");
  EXPECT_EQ(good->messages[2].tool_call_id, "call_1");

  // The old column has to be gone after conversion, since its presence is what a later opening
  // would have to convert again.
  EXPECT_EQ(QueryOne("SELECT count(*) FROM pragma_table_info('sessions') WHERE name='messages'"),
            "0");
  EXPECT_EQ(QueryOne("SELECT count(*) FROM sqlite_master WHERE name='lecture_messages'"), "0");
  // Lists that do not decode are skipped; their sessions stay.
  EXPECT_EQ(QueryOne("SELECT count(DISTINCT session_id) FROM messages"), "1");
  // All five fixture sessions remain, though only s_good had a list that could be converted.
  EXPECT_EQ(QueryOne("SELECT count(*) FROM sessions"), "5");

  ASSERT_THAT(history_->Load("s_not_json"), IsOk());
  // A new History on the same file goes through opening and migration again; three rows mean that
  // nothing was added the second time.
  history_.reset();
  ASSERT_THAT(Open().Load("s_good"), IsOk());
  EXPECT_EQ(QueryOne("SELECT count(*) FROM messages"), "3") << "converted twice";
}

// Each Load runs the migration through Ready. With the column still there, the second Load would
// insert the rows again unless the first had emptied the lists.
TEST_F(HistoryTest, ListsAreEmptiedWhenTheColumnCannotBeDropped) {
  MakeOldestFile();
  // An index on the column makes DROP COLUMN fail.
  Exec("CREATE INDEX old_messages ON sessions(messages)");
  Open();
  ASSERT_THAT(history_->Load("s_good"), IsOk());
  ASSERT_THAT(history_->Load("s_good"), IsOk());
  EXPECT_EQ(QueryOne("SELECT count(*) FROM messages"), "3");
  // A NULL list does not count here, because comparing NULL with '' is not true in SQL; the check
  // is that no text is left.
  EXPECT_EQ(QueryOne("SELECT count(*) FROM sessions WHERE messages <> ''"), "0");
}

TEST_F(HistoryTest, LoadAppliesTheCompactionRecord) {
  Open();
  std::vector<types::Message> messages;
  // Thirteen messages get seq 0 to 12, so the number in each text equals its row's seq.
  for (int i = 0; i <= 12; ++i)
    messages.push_back(Msg(i % 2 ? "assistant" : "user", "m" + std::to_string(i)));
  ASSERT_THAT(history_->AppendMessages("s", messages), IsOk());
  // Keeps rows 0 and 1, replaces 2 to 10 with the summary, and leaves 11 and 12 after it.
  Exec(
      "INSERT INTO compactions(session_id, summary, summary_role, kept_after_seq, "
      "kept_prefix_seqs, created_at) VALUES('s', 'the summary', 'user', 10, '[0,1]', "
      "'2026-03-01T10:00:00Z')");
  auto session = history_->Load("s");
  ASSERT_THAT(session, IsOk());
  EXPECT_THAT(Contents(session->messages), ElementsAre("m0", "m1", "the summary", "m11", "m12"));
  EXPECT_EQ(session->messages[2].role, "user");
  // The summary has no row of its own, so db_seq stays at its default 0. That is also the seq of
  // m0, so the number alone does not tell the two apart.
  EXPECT_EQ(session->messages[2].db_seq, 0);

  auto record = history_->LoadCompaction("s");
  ASSERT_THAT(record, IsOk());
  ASSERT_TRUE(record->has_value());
  EXPECT_EQ((*record)->kept_after_seq, 10);
  EXPECT_THAT((*record)->kept_prefix_seqs, ElementsAre(0, 1));

  auto none = history_->LoadCompaction("other");
  ASSERT_THAT(none, IsOk());
  EXPECT_FALSE(none->has_value());
}

TEST_F(HistoryTest, MalformedCompactionPrefixFails) {
  Open();
  ASSERT_THAT(history_->AppendMessages("s", {Msg("user", "a")}), IsOk());
  // The first item is a valid integer, so this checks that a later bad one still fails the record.
  Exec(
      "INSERT INTO compactions(session_id, summary, summary_role, kept_after_seq, "
      "kept_prefix_seqs, created_at) VALUES('s', 'x', 'user', 0, '[1,\"two\"]', '')");
  auto record = history_->LoadCompaction("s");
  ASSERT_THAT(record, Not(IsOk()));
  EXPECT_THAT(record.error().message(), StartsWith("parse compaction prefix: "));
  // Load ignores the broken record.
  auto session = history_->Load("s");
  ASSERT_THAT(session, IsOk());
  // Had the record been applied, row 0 would be hidden, since it is at the anchor 0 and not in the
  // prefix, and the summary "x" would stand in its place.
  EXPECT_THAT(Contents(session->messages), ElementsAre("a"));
}

// The first append writes seq 0 and 1, and the second finds a maximum of 1 and writes 2. The empty
// append succeeds and adds nothing.
TEST_F(HistoryTest, AppendCreatesTheSessionAndContinuesTheSequence) {
  Open();
  ASSERT_TRUE(history_->AppendMessages("new", {Msg("user", "a"), Msg("assistant", "b")}));
  EXPECT_EQ(QueryOne("SELECT title FROM sessions WHERE id='new'"), "");
  ASSERT_TRUE(history_->AppendMessages("new", {Msg("user", "c")}));
  ASSERT_TRUE(history_->AppendMessages("new", {}));
  auto session = history_->Load("new");
  ASSERT_THAT(session, IsOk());
  EXPECT_THAT(Seqs(session->messages), ElementsAre(0, 1, 2));
  EXPECT_THAT(Contents(session->messages), ElementsAre("a", "b", "c"));
  // Stamped with the time of writing, not the message's own.
  EXPECT_FALSE(session->messages[0].created_at.empty());
}

// Save replaces rather than merges: both old rows go, and the new messages are numbered from 0 by
// position.
TEST_F(HistoryTest, SaveReplacesTheSessionAndItsMessages) {
  Open();
  ASSERT_TRUE(history_->AppendMessages("s", {Msg("user", "old1"), Msg("user", "old2")}));
  Session session{
      .id = "s",
      .title = "Renamed",
      .created_at = Time(std::chrono::seconds(1000)),
      .messages = {
          Msg("user", "new"),
          types::Message{.role = "assistant",
                         .tool_calls = {{.id = "c1", .name = "grep", .input = R"({"q":"x"})"}},
                         .usage_input = 12,
                         .usage_output = 3}}};
  ASSERT_THAT(history_->Save(session), IsOk());
  // Save changes the caller's object as well as the file, with the time taken from the fixture's
  // clock.
  EXPECT_EQ(session.updated_at, Time(std::chrono::seconds(kNowSeconds)));
  auto loaded = history_->Load("s");
  ASSERT_THAT(loaded, IsOk());
  EXPECT_EQ(loaded->title, "Renamed");
  EXPECT_EQ(loaded->updated_at, session.updated_at);
  EXPECT_THAT(Contents(loaded->messages), ElementsAre("new", ""));
  EXPECT_THAT(Seqs(loaded->messages), ElementsAre(0, 1));
  EXPECT_EQ(loaded->messages[1].tool_calls, session.messages[1].tool_calls);
  EXPECT_EQ(loaded->messages[1].usage_input, 12);
  // The arguments are stored as a nested JSON object, not as a quoted string; the next check shows
  // that a message without tool calls is stored as an empty array.
  EXPECT_EQ(QueryOne("SELECT tool_calls FROM messages WHERE session_id='s' AND seq=1"),
            R"([{"id":"c1","name":"grep","input":{"q":"x"}}])");
  EXPECT_EQ(QueryOne("SELECT tool_calls FROM messages WHERE session_id='s' AND seq=0"), "[]");
}

TEST_F(HistoryTest, RenameAndMissingSessions) {
  Open();
  ASSERT_TRUE(history_->AppendMessages("s", {Msg("user", "a")}));
  ASSERT_THAT(history_->Rename("s", "Title"), IsOk());
  // Renaming an unknown session succeeds without creating it, as the failing Load further down
  // confirms.
  ASSERT_THAT(history_->Rename("missing", "T"), IsOk());
  EXPECT_EQ(history_->Load("s")->title, "Title");

  auto missing = history_->Load("missing");
  ASSERT_THAT(missing, Not(IsOk()));
  EXPECT_EQ(missing.error().message(), "session not found: no rows in result set");
  // The kind survives the wrapping, so callers need not compare message text.
  EXPECT_TRUE(missing.error().Is(base::ErrorKind::kNotFound));
}

// The rows are user 0, assistant 1, tool 2, assistant 3, user 4. The counts belong on row 3: the
// newest assistant row, not the newest row, and row 1 keeps its zero.
TEST_F(HistoryTest, StampUsageMarksTheNewestAssistantRow) {
  Open();
  ASSERT_TRUE(
      history_->AppendMessages("s", {Msg("user", "q"), Msg("assistant", "a1"), Msg("tool", "t"),
                                     Msg("assistant", "a2"), Msg("user", "later")}));
  ASSERT_THAT(history_->StampUsage("s", 100, 20), IsOk());
  EXPECT_EQ(QueryOne("SELECT usage_input || '/' || usage_output FROM messages WHERE seq=3"),
            "100/20");
  EXPECT_EQ(QueryOne("SELECT usage_input FROM messages WHERE seq=1"), "0");

  ASSERT_TRUE(history_->AppendMessages("u", {Msg("user", "only")}));
  auto none = history_->StampUsage("u", 1, 1);
  ASSERT_THAT(none, Not(IsOk()));
  EXPECT_EQ(none.error().message(), "find turn assistant row: no rows in result set");
}

TEST_F(HistoryTest, StoredBase64ArgumentsAreDecoded) {
  Open();
  ASSERT_TRUE(history_->AppendMessages("s", {Msg("user", "q")}));
  // Here the arguments are a JSON string, whereas Save writes an object, so reading has to accept
  // both forms.
  Exec(
      "INSERT INTO messages(session_id, role, content, tool_calls, seq, created_at) VALUES "
      "('s', 'assistant', '', '[{\"id\":\"c\",\"name\":\"read\",\"input\":\"e30=\"}]', 1, '')");
  auto session = history_->Load("s");
  ASSERT_THAT(session, IsOk());
  ASSERT_EQ(session->messages[1].tool_calls.size(), 1u);
  EXPECT_EQ(session->messages[1].tool_calls[0].input, "{}");
}

// Moving the only row to 19999 avoids writing thousands of messages. Appending "b" sees a maximum
// of 19999, which is below 20000, and stores seq 20000. Appending "c" sees 20000 and warns with
// 20000 + 1. Appending "d" is over the mark too, but the session has already been reported.
TEST_F(HistoryTest, SizeWarningOncePerSession) {
  Open();
  ASSERT_TRUE(history_->AppendMessages("big", {Msg("user", "a")}));
  Exec("UPDATE messages SET seq = 19999 WHERE session_id = 'big'");
  ASSERT_TRUE(history_->AppendMessages("big", {Msg("user", "b")}));
  EXPECT_TRUE(log().empty()) << "19999 is below the mark";
  ASSERT_TRUE(history_->AppendMessages("big", {Msg("user", "c")}));
  ASSERT_TRUE(history_->AppendMessages("big", {Msg("user", "d")}));
  EXPECT_THAT(log(), ElementsAre("chat: session big already has 20001+ messages — if this keeps "
                                 "growing, a reload/append duplication loop is writing to it"));
}

TEST_F(HistoryTest, WriteFailuresAreReported) {
  Open();
  ASSERT_TRUE(history_->AppendMessages("s", {Msg("user", "a")}));
  // The trigger refuses one particular text, so a write can be made to fail after earlier
  // statements of the same transaction have succeeded.
  Exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.content = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto appended = history_->AppendMessages("s", {Msg("user", "ok"), Msg("user", "boom")});
  ASSERT_THAT(appended, Not(IsOk()));
  // The 1 is the position in the list passed to this call, not a seq; "boom" would have become seq
  // 2.
  EXPECT_THAT(appended.error().message(),
              StartsWith("insert message 1: insert message into messages: "));
  EXPECT_THAT(appended.error().message(), HasSubstr("refused"));
  EXPECT_EQ(QueryOne("SELECT count(*) FROM messages"), "1") << "the transaction rolled back";

  Session session{.id = "s", .messages = {Msg("user", "boom")}};
  auto saved = history_->Save(session);
  ASSERT_THAT(saved, Not(IsOk()));
  EXPECT_THAT(saved.error().message(), StartsWith("insert message 0: "));
  // Save had already deleted the old rows when the insert failed, so finding "a" shows that the
  // delete was undone too.
  EXPECT_EQ(QueryOne("SELECT content FROM messages"), "a") << "the old messages stay";
}

// The parent folder is missing at first, so opening fails. The same History object must succeed
// once the folder exists, which means that a failure is not remembered.
TEST_F(HistoryTest, FailedOpeningIsRetried) {
  path_ = dir_ / "later" / "history.db";
  Open();
  auto first = history_->Rename("s", "t");
  ASSERT_THAT(first, Not(IsOk()));
  EXPECT_THAT(first.error().message(), StartsWith("open sqlite: "));
  std::filesystem::create_directories(path_.parent_path());
  EXPECT_THAT(history_->Rename("s", "t"), IsOk());
}

TEST_F(HistoryTest, ConcurrentFirstCallsOpenOnce) {
  // The threads start with the file still unopened, so they race for the opening as well as for
  // the sequence numbers.
  Open();
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);  // not vector<bool>: its elements share bytes
  for (size_t i = 0; i < ok.size(); ++i) {
    threads.emplace_back([&, i] {
      ok[i] = history_->AppendMessages("s", {Msg("user", std::to_string(i))}).has_value();
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < ok.size(); ++i) EXPECT_TRUE(ok[i]) << i;
  auto session = history_->Load("s");
  ASSERT_THAT(session, IsOk());
  // Eight appends must give eight different numbers without gaps. Which thread got which number is
  // not fixed, so the contents are not compared.
  EXPECT_THAT(Seqs(session->messages), ElementsAre(0, 1, 2, 3, 4, 5, 6, 7));
}

}  // namespace
}  // namespace desktop::chat
