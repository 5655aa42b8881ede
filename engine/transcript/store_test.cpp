// The file, its schema and migrations, and the session operations.
#include "engine/transcript/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "base/testing/damaged_file.h"
#include "base/testing/result_matchers.h"
#include "engine/transcript/store_fixture.h"
#include "engine/transcript/time_text.h"

namespace engine::transcript {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the store against a real SQLite file and checks both what its operations return and what
// the file holds afterwards, read over a second connection. Older or orphaned content is written
// to the file while no store has it open, and the next open must then repair it. Damaged content
// must make that open fail instead. The session tests drive one store through its operations under
// a clock that moves only when a test advances it, which makes ids, times and list order exact.
std::vector<std::string> Columns(base::sqlite::Database& db, std::string_view table) {
  auto conn = db.Lock();
  auto info = conn->TableInfo(table);
  EXPECT_THAT(info, IsOk());
  std::vector<std::string> names;
  for (const auto& column : *info) names.push_back(column.name);
  return names;
}

// The order counts, since the comparison is element by element. SQLite appends added columns at
// the end of a table, so a new file must also have the usage columns last to match a migrated one.
const std::vector<std::string> kMessageColumns = {
    "id",           "session_id", "role",       "content",     "reasoning_content", "tool_calls",
    "tool_call_id", "seq",        "created_at", "usage_input", "usage_output"};

TEST_F(StoreTest, NewFileGetsTheSchemaWithUsageColumnsLast) {
  OpenStore();
  auto peer = Peer();
  EXPECT_EQ(Columns(*peer, "messages"), kMessageColumns);
  EXPECT_THAT(Columns(*peer, "sessions"), ElementsAre("id", "title", "created_at", "updated_at"));
  EXPECT_THAT(Columns(*peer, "compactions"),
              ElementsAre("session_id", "summary", "summary_role", "kept_after_seq",
                          "kept_prefix_seqs", "created_at"));
  EXPECT_EQ(QueryOne("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?",
                     "idx_messages_session_seq"),
            "1");
  // WAL mode is recorded in the file itself, so a different connection can report it.
  EXPECT_EQ(QueryOne("PRAGMA journal_mode"), "wal");
}

class MigrationTest : public StoreTest {
 protected:
  // A fatal assertion in here ends only this helper, not the calling test. The single quotes keep
  // a path with spaces as one shell argument.
  void MakeOldFile() {
    // Tests run in their package's folder.
    std::string script = "testdata/make_old_history.sh";
    std::string command = "sh '" + script + "' '" + path_.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
};

TEST_F(MigrationTest, OlderFileGainsUsageColumnsLosesOrphansAndKeepsItsRows) {
#ifdef _WIN32
  // The older file is made by a shell script, which needs sh.
  GTEST_SKIP() << "needs a host program";
#endif
  MakeOldFile();
  // Checks the starting point before any store touches the file: two of these five rows must go,
  // leaving the three of the kept session.
  ASSERT_EQ(QueryOne("SELECT count(*) FROM messages"), "5");
  OpenStore();
  auto peer = Peer();
  EXPECT_EQ(Columns(*peer, "messages"), kMessageColumns);
  // A column added without a default would hold NULL, and NULL = 0 is not true, so such rows would
  // be missing from this count.
  EXPECT_EQ(QueryOne("SELECT count(*) FROM messages WHERE usage_input = 0 AND usage_output = 0"),
            "3");
  EXPECT_EQ(QueryOne("SELECT count(*) FROM messages WHERE session_id = ?", "sess_gone"), "0");
  EXPECT_EQ(QueryOne("SELECT count(*) FROM sqlite_master WHERE name = ?", "compactions"), "1");

  auto loaded = store_->LoadWithSeqs("sess_old");
  ASSERT_THAT(loaded, IsOk());
  EXPECT_THAT(loaded->seqs, ElementsAre(0, 1, 2));
  const auto& msgs = loaded->messages;
  EXPECT_EQ(msgs[0].content, "read a.txt");
  EXPECT_EQ(msgs[0].reasoning_content, "") << "NULL reads as the empty text";
  EXPECT_TRUE(msgs[0].tool_calls.empty());
  EXPECT_EQ(msgs[1].reasoning_content, "look at the file");
  ASSERT_EQ(msgs[1].tool_calls.size(), 1u);
  EXPECT_EQ(msgs[1].tool_calls[0].id, "call_1");
  EXPECT_EQ(msgs[1].tool_calls[0].input, R"({"path":"a.txt"})") << "Base64 input decoded";
  EXPECT_EQ(msgs[2].tool_call_id, "call_1");
  // The expected time carries a +08:00 offset. Passing both sides through FormatTime compares the
  // same instant in the same form, whatever zone the machine runs in.
  EXPECT_EQ(FormatTime(msgs[2].timestamp), FormatTime(ParseTime("2025-01-02T03:04:07+08:00")));

  auto meta = store_->LoadMeta("sess_old");
  ASSERT_THAT(meta, IsOk());
  EXPECT_EQ(meta->title, "Old chat");

  // Opening again changes nothing.
  store_.reset();
  OpenStore();
  // The temporary connection lives until the end of the full expression, long enough for Columns
  // to return its own copy of the names.
  EXPECT_EQ(Columns(*Peer(), "messages"), kMessageColumns);
  EXPECT_EQ(QueryOne("SELECT count(*) FROM messages"), "3");
}

// Orphans of every position among the kept sessions' ids: before the first,
// between two, after the last, and files with only orphans or no messages.
TEST_F(StoreTest, OpenDropsOnlyTheMessagesOfSessionsThatAreGone) {
  struct Case {
    std::string name;
    std::vector<std::string> sessions;  // rows of the sessions table
    std::vector<std::string> messages;  // the session of each message
    std::string left;                   // session:count of what stays, in id order
  };
  // In the last case s1 sorts between the orphans s and s10, so only whole-id comparison gives
  // "s1:2"; matching by prefix would leave s10:1 as well.
  const std::vector<Case> cases = {
      {"no messages", {"b"}, {}, ""},
      {"none gone", {"b", "d"}, {"b", "d", "d"}, "b:1 d:2"},
      {"gone before, between and after",
       {"b", "d"},
       {"a", "a", "b", "c", "d", "c", "e", "e", "e"},
       "b:1 d:1"},
      {"all gone", {}, {"x", "y", "x"}, ""},
      {"ids that share a prefix", {"s1"}, {"s", "s1", "s10", "s1"}, "s1:2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first open makes sure the tables and both triggers exist, so that the DROP statements
    // below succeed in each round. Closing it leaves the file to the plain connection.
    OpenStore();
    store_.reset();
    {
      // Written as an older release wrote: without foreign keys, and
      // without the guards that keep the messages with their sessions.
      auto db = base::sqlite::Database::Open(path_, {.foreign_keys = false});
      ASSERT_THAT(db, IsOk());
      auto conn = (*db)->Lock();
      ASSERT_THAT(conn->Exec("DROP TRIGGER messages_need_their_session; "
                             "DROP TRIGGER sessions_take_their_messages"),
                  IsOk());
      // All cases share one file, so rows left by the round before must go first.
      ASSERT_THAT(conn->Exec("DELETE FROM messages; DELETE FROM sessions"), IsOk());
      for (const std::string& id : c.sessions) {
        ASSERT_THAT(conn->Run("INSERT INTO sessions VALUES (?, 't', '2025-01-01T00:00:00Z', "
                              "'2025-01-01T00:00:00Z')",
                              id),
                    IsOk());
      }
      // Numbering runs across sessions, so it has gaps but no duplicates within a session: in the
      // third case the message of d gets seq 4.
      int seq = 0;
      for (const std::string& id : c.messages) {
        ASSERT_THAT(conn->Run("INSERT INTO messages (session_id, role, content, seq, created_at) "
                              "VALUES (?, 'user', 'x', ?, '2025-01-01T00:00:00Z')",
                              id, seq++),
                    IsOk());
      }
    }
    OpenStore();
    // The inner query makes one "id:count" entry per session and the outer one joins them. Over no
    // rows group_concat gives NULL, which coalesce turns into the empty text expected when nothing
    // stays.
    EXPECT_EQ(QueryOne("SELECT coalesce(group_concat(entry, ' '), '') FROM (SELECT session_id "
                       "|| ':' || count(*) AS entry FROM messages GROUP BY session_id "
                       "ORDER BY session_id)"),
              c.left);
    store_.reset();
  }
}

// Once swept, the file keeps every message with its session against any
// writer, one without foreign keys too, so that later opens need no sweep.
TEST_F(StoreTest, AnOpenedFileKeepsMessagesWithTheirSessionsWithoutForeignKeys) {
  OpenStore();
  // Neither session is created beforehand. The push has to add the session row as well, because
  // the guards refuse a message without one.
  PushNumbered("kept", 0, 2);
  PushNumbered("dropped", 0, 3);
  store_.reset();
  {
    // With foreign keys off no cascade can run, so whatever removes or refuses rows below is the
    // work of the triggers.
    auto db = base::sqlite::Database::Open(path_, {.foreign_keys = false});
    ASSERT_THAT(db, IsOk());
    auto conn = (*db)->Lock();
    ASSERT_THAT(conn->Run("DELETE FROM sessions WHERE id = ?", "dropped"), IsOk());
    auto orphan = conn->Run(
        "INSERT INTO messages (session_id, role, content, seq, created_at) "
        "VALUES ('never', 'user', 'x', 0, '2025-01-01T00:00:00Z')");
    ASSERT_THAT(orphan, Not(IsOk()));
    // Matching the text shows that the guard refused the row, not some unrelated fault in the
    // statement.
    EXPECT_THAT(orphan.error().message(), HasSubstr("session that does not exist"));
  }
  // Deleting one session row took its three messages along, and the refused insert left nothing
  // behind.
  EXPECT_EQ(QueryOne("SELECT group_concat(session_id || ':' || n, ' ') FROM (SELECT "
                     "session_id, count(*) AS n FROM messages GROUP BY session_id)"),
            "kept:2");
  // Opening again keeps the rows and the guards.
  OpenStore();
  EXPECT_EQ(QueryOne("SELECT count(*) FROM messages"), "2");
  EXPECT_EQ(QueryOne("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), "2");
}

// A file damaged on disk fails the open, although its guards say it needs
// no sweep: the program must not go on with a history it cannot read.
TEST_F(StoreTest, ADamagedFileFailsTheOpenDespiteItsGuards) {
  struct Damage {
    const char* name;
    std::streamoff offset;
    std::streamsize size;
  };
  // The two ranges meet without overlap: 100 + 3996 = 4096, SQLite's default page size. The second
  // case therefore leaves the header intact and spoils the rest of page 1.
  const Damage damages[] = {
      {"its header", 0, 100},
      // Past the header, page 1 holds the root of the schema table.
      {"the page listing its tables", 100, 3996},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    // A write-ahead log left from the round before must not be applied to the new file. Removing a
    // path that does not exist is no error, which covers the first round.
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(path_.string() + suffix);
    OpenStore();
    PushNumbered("s", 0, 2);
    // Closing the last connection moves the log's content into the main file. Otherwise intact
    // pages in the log could hide the damage done below.
    ASSERT_THAT(store_->Close(), IsOk());
    store_.reset();
    ASSERT_TRUE(base::testing::DamageFile(path_, damage.offset, damage.size));
    // Calls Open directly, because OpenStore expects success and dereferences the store.
    auto store = Store::Open(path_, Options());
    ASSERT_THAT(store, Not(IsOk()));
    EXPECT_THAT(store.error().message(), HasSubstr("transcript: "));
  }
}

TEST_F(StoreTest, OpenFailsWithContextOnAPathThatIsNotAFile) {
  auto store = Store::Open(dir_, Options());
  ASSERT_THAT(store, Not(IsOk()));
  EXPECT_THAT(store.error().message(), HasSubstr("transcript: open: "));
}

TEST_F(StoreTest, NewSessionMakesAnIdFromTheClockAndWritesNothing) {
  StoreOptions options = Options();
  // Fixed bytes make the id predictable. 0x0a and 0x00 show that each byte keeps its leading zero,
  // giving 0abc00ff.
  options.random_bytes = [](std::span<uint8_t> out) {
    const uint8_t bytes[] = {0x0a, 0xbc, 0x00, 0xff};
    std::copy(std::begin(bytes), std::end(bytes), out.begin());
    return true;
  };
  Store& store = OpenStore(std::move(options));
  SessionMeta meta = store.NewSession("Algebra");
  // The middle part is the clock in nanoseconds: 1772359200 seconds followed by nine zeros.
  EXPECT_EQ(meta.id, "sess_1772359200000000000-0abc00ff");
  EXPECT_EQ(meta.title, "Algebra");
  EXPECT_EQ(meta.created_at, Now());
  EXPECT_EQ(meta.updated_at, Now());
  EXPECT_EQ(QueryOne("SELECT count(*) FROM sessions"), "0");
}

TEST_F(StoreTest, RealRandomIdsHaveEightHexDigitsAndDiffer) {
  OpenStore(StoreTest::Options());
  std::regex form("sess_[0-9]+-[0-9a-f]{8}");
  // The test clock stands still, so both ids share their time part and can differ only in the
  // random digits.
  std::string a = store_->NewSession("").id, b = store_->NewSession("").id;
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, b);
}

TEST_F(StoreTest, SessionLifecycle) {
  Store& store = OpenStore();
  SessionMeta first = store.NewSession("First");
  ASSERT_TRUE(store.Create(first));
  // Stored times have a resolution of one second, so the clock moves by whole seconds to give the
  // sessions distinct, sortable times.
  Advance(10);
  SessionMeta second = store.NewSession("Second");
  ASSERT_TRUE(store.Create(second));

  // Stored times are text to the second with the local offset.
  std::string stored = QueryOne("SELECT created_at FROM sessions WHERE id = ?", first.id);
  EXPECT_TRUE(
      std::regex_match(stored, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
      << stored;

  // A session without messages is not listed, but it can be loaded.
  EXPECT_TRUE(store.List().sessions.empty());
  auto meta = store.LoadMeta(first.id);
  ASSERT_THAT(meta, IsOk());
  EXPECT_EQ(meta->title, "First");
  EXPECT_EQ(meta->created_at, first.created_at);

  PushNumbered(first.id, 0, 2);
  PushNumbered(second.id, 0, 2);
  // Checks the error on every call, since a reading that broke off would still hand back the
  // sessions read so far.
  auto ids = [&] {
    std::vector<std::string> out;
    SessionList list = store.List();
    EXPECT_FALSE(list.error.has_value());
    for (const auto& s : list.sessions) out.push_back(s.id);
    return out;
  };
  EXPECT_THAT(ids(), ElementsAre(second.id, first.id));

  // Appending does not move a session; renaming does.
  Advance(10);
  PushNumbered(first.id, 2, 2);
  EXPECT_THAT(ids(), ElementsAre(second.id, first.id));
  ASSERT_TRUE(store.Rename(first.id, "Renamed"));
  EXPECT_THAT(ids(), ElementsAre(first.id, second.id));
  EXPECT_EQ(store.LoadMeta(first.id)->title, "Renamed");
  EXPECT_EQ(store.LoadMeta(first.id)->updated_at, Now());

  // Create on an existing id keeps created_at and takes title and updated_at.
  Advance(10);
  // Both times are 30 seconds after the start, while the session was created at 10. The checks
  // below can thus tell a kept created_at from a replaced one.
  SessionMeta again{second.id, "Second again", Now(), Now()};
  ASSERT_TRUE(store.Create(again));
  meta = store.LoadMeta(second.id);
  EXPECT_EQ(meta->title, "Second again");
  EXPECT_EQ(meta->created_at, second.created_at);
  EXPECT_EQ(meta->updated_at, Now());

  // Delete removes messages, row and compaction record.
  ASSERT_TRUE(store.SaveCompaction({first.id, "summary", "user", 1, {0}, {}}));
  ASSERT_TRUE(store.Delete(first.id));
  auto gone = store.LoadMeta(first.id);
  ASSERT_THAT(gone, Not(IsOk()));
  EXPECT_EQ(gone.error().message(), "transcript: session " + first.id + " not found");
  EXPECT_EQ(QueryOne("SELECT count(*) FROM messages WHERE session_id = ?", first.id), "0");
  // The load itself succeeds and holds an empty optional: a session without a record is not an
  // error.
  EXPECT_FALSE(store.LoadCompaction(first.id)->has_value());
  EXPECT_THAT(ids(), ElementsAre(second.id));
}

TEST_F(StoreTest, UnknownIdsAreQuietExceptForLoadMeta) {
  Store& store = OpenStore();
  EXPECT_TRUE(store.Rename("sess_none", "x"));
  EXPECT_TRUE(store.Delete("sess_none"));
  auto meta = store.LoadMeta("sess_none");
  ASSERT_THAT(meta, Not(IsOk()));
  EXPECT_EQ(meta.error().message(), "transcript: session sess_none not found");
  // Renaming an unknown id must not insert a row for it.
  EXPECT_EQ(QueryOne("SELECT count(*) FROM sessions"), "0");
}

TEST_F(StoreTest, EveryOperationFailsOnceClosed) {
  Store& store = OpenStore();
  // Stores m0 as a user message, so ResolveSeq would find it on an open store and its empty result
  // below comes from the closing.
  PushNumbered("s", 0, 1);
  ASSERT_TRUE(store.Close());
  const std::string closed = "transcript: store closed";
  EXPECT_EQ(store.Push("s", {Msg("user", "late")}).error().message(), closed);
  EXPECT_EQ(store.Flush().error().message(), closed);
  EXPECT_EQ(store.Load("s").error().message(), closed);
  EXPECT_EQ(store.LoadPage("s", 10, 0).error().message(), closed);
  EXPECT_EQ(store.Count("s").error().message(), closed);
  EXPECT_EQ(store.LoadCompaction("s").error().message(), closed);
  EXPECT_EQ(store.SaveCompaction({"s", "x", "user", 0, {}, {}}).error().message(), closed);
  EXPECT_EQ(store.UpdateMessage("s", 0, "x").error().message(), closed);
  EXPECT_FALSE(store.ResolveSeq("s", "user", "m0").has_value());
  // NewSession needs only the clock and random bytes, so it still works here; the error comes from
  // Create.
  EXPECT_EQ(store.Create(store.NewSession("x")).error().message(), closed);
  EXPECT_EQ(store.Rename("s", "x").error().message(), closed);
  EXPECT_EQ(store.Delete("s").error().message(), closed);
  EXPECT_EQ(store.LoadMeta("s").error().message(), closed);
  EXPECT_EQ(store.List().error->message(), closed);
  store.PushUsage("s", 1, 1);  // dropped without a word
  // ContextUsage has no way to return an error, so a closed store shows as zero tokens, not
  // actual.
  ContextFigure figure = store.ContextUsage("s");
  EXPECT_EQ(figure.tokens, 0);
  EXPECT_FALSE(figure.actual);
  EXPECT_TRUE(store.Close()) << "closing twice is harmless";
}

}  // namespace
}  // namespace engine::transcript
