/*
 * Tests the episode store against a real SQLite file, and the JSON form of an episode. The fixture
 * records through the store with a clock that the tests move by hand, then checks what the store's
 * reads return and, through raw SQL, what the tables hold. Several tests prepare a state the store
 * itself would not write, or add a trigger that refuses one statement, to see what survives a
 * failure or is mended on the next opening. Since a search without a match returns the newest
 * episodes, the tests choose limits and contents that tell a match from that fallback.
 */
#include "clients/agent/desktop/internal/memory/episode_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/memory/store_test_util.h"

namespace desktop::memory {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAre;
using testing::Exec;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::QueryText;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Leaves id, privacy and created_at unset, so that Record has to fill them in; a test that needs a
// fixed id or an expiry sets it afterwards.
Episode MakeEpisode(std::string title, std::string content, std::string session = "s1",
                    std::string type = "milestone") {
  Episode e;
  e.session_id = std::move(session);
  e.title = std::move(title);
  e.event_type = std::move(type);
  e.content = std::move(content);
  return e;
}

// Text that is not an object fails the test but still yields an empty object, so the caller runs
// on without touching a missing value.
base::json::Object ParseObject(std::string_view text) {
  auto parsed = base::json::Parse(text);
  EXPECT_TRUE(parsed.has_value() && parsed->is_object()) << text;
  return parsed && parsed->is_object() ? parsed->AsObject() : base::json::Object();
}

std::vector<std::string> Titles(const std::vector<Episode>& episodes) {
  std::vector<std::string> out;
  for (const Episode& e : episodes) out.push_back(e.title);
  return out;
}

// Opens the store under its usual file name through NewEpisodicStore, so each test starts from a
// file that has gone through the migration. The helpers check for success themselves; a test that
// expects an error calls store_ directly.
class EpisodicStoreTest : public testing::StoreTest<EpisodicStore> {
 protected:
  EpisodicStoreTest() : StoreTest(kEpisodesFileName, NewEpisodicStore) {}

  // Records with the clock one second further each time, so "newest" is clear.
  void Record(Episode e) {
    clock_.Advance(std::chrono::seconds(1));
    auto recorded = store_->Record(ctx_, e);
    // A fatal assertion leaves only this helper: the test goes on after a failed record, though it
    // is marked as failed.
    ASSERT_THAT(recorded, IsOk());
  }

  // With default options top_k is 0, which the store turns into its own limit of 5.
  std::vector<Episode> Search(std::string_view query, EpisodeSearchOptions options = {}) {
    auto found = store_->SearchWithOptions(ctx_, query, options);
    EXPECT_THAT(found, IsOk());
    return found ? *found : std::vector<Episode>{};
  }

  std::string Query(base::sqlite::Sql sql) { return QueryText(Raw(), sql); }
};

TEST_F(EpisodicStoreTest, CreatesTheSchema) {
  auto conn = Raw().Lock();
  EXPECT_THAT(testing::ColumnNames(*conn, "episodes"),
              ElementsAre("id", "session_id", "title", "event_type", "content", "metadata",
                          "privacy", "created_at", "access_count", "last_access", "expires_at"));
  EXPECT_THAT(testing::ColumnNames(*conn, "episodes_fts"),
              ElementsAre("title", "content", "episode_id"));
  // The inner query sorts the names, so the joined text does not depend on the order of creation.
  // The name pattern keeps out the automatic index that SQLite makes for the text primary key.
  auto stmt = conn->Prepare(
      "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
      "AND name LIKE 'idx_episodes_%' ORDER BY name)");
  ASSERT_TRUE(stmt && *stmt->Step());
  EXPECT_EQ(stmt->Text(0),
            "idx_episodes_created,idx_episodes_expires,idx_episodes_session,idx_episodes_type");
}

TEST_F(EpisodicStoreTest, MigratesAFileWithoutExpiry) {
  // The store has to let go of the file before it is removed and built anew with the older table.
  store_.reset();
  std::filesystem::remove(path_);
  {
    auto raw = testing::OpenRaw(path_);
    Exec(*raw,
         "CREATE TABLE episodes (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, title TEXT NOT "
         "NULL, event_type TEXT NOT NULL, content TEXT NOT NULL, metadata TEXT, privacy TEXT "
         "DEFAULT 'personal', created_at DATETIME DEFAULT CURRENT_TIMESTAMP, access_count "
         "INTEGER DEFAULT 0, last_access DATETIME)");
    // The metadata is the text 'null' because the reader refuses an SQL NULL in that column.
    // Privacy and created_at are left to the table's defaults, so the default time form has to be
    // readable too.
    Exec(*raw,
         "INSERT INTO episodes (id, session_id, title, event_type, content, metadata) "
         "VALUES ('old', 's0', 'Old one', 'goal', 'from before', 'null')");
  }
  // Opening adds the expires_at column before it creates the index on it; in the other order the
  // index would name a column this table does not have.
  Open();
  auto all = All();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].id, "old");
  EXPECT_EQ(all[0].privacy, "personal");
  EXPECT_FALSE(all[0].metadata.has_value());
  EXPECT_FALSE(all[0].expires_at.has_value());
}

TEST_F(EpisodicStoreTest, RecordFillsDefaultsAndStoresMetadataText) {
  Episode plain = MakeEpisode("Goal stated", "pass the exam");
  Record(plain);
  Episode with_meta = MakeEpisode("Tools", "ran two tools", "s2", "tool_use");
  with_meta.metadata = ParseObject(R"({"tools":["read","grep"],"a":{"z":1,"b":"<x>"}})");
  with_meta.privacy = "shared";
  with_meta.expires_at = clock_.Now() + std::chrono::hours(100);
  Record(with_meta);

  auto all = All();
  ASSERT_EQ(all.size(), 2u);
  // The pattern is that of a version 4 UUID: the third group starts with 4 and the fourth with 8,
  // 9, a or b.
  EXPECT_TRUE(std::regex_match(
      all[0].id,
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(all[0].privacy, "personal");
  // The helper moves the clock on by one second before each record, so the first of two episodes
  // is one second older than the present time.
  EXPECT_EQ(all[0].created_at, clock_.Now() - std::chrono::seconds(1));
  EXPECT_FALSE(all[0].last_access.has_value());
  EXPECT_FALSE(all[0].metadata.has_value());
  // The stored text has its keys sorted while the original has "tools" before "a", so this
  // comparison counts on member order making no difference.
  EXPECT_EQ(all[1].metadata, with_meta.metadata);
  EXPECT_EQ(all[1].privacy, "shared");
  EXPECT_EQ(all[1].expires_at, with_meta.expires_at);

  EXPECT_EQ(QueryText(Raw(), "SELECT metadata FROM episodes WHERE title = ?", "Goal stated"),
            "null");
  // Keys are sorted at both levels, "a" before "tools" and "b" before "z", arrays keep their
  // order, and angle brackets are written as escapes.
  EXPECT_EQ(QueryText(Raw(), "SELECT metadata FROM episodes WHERE title = ?", "Tools"),
            R"({"a":{"b":"\u003cx\u003e","z":1},"tools":["read","grep"]})");
  EXPECT_EQ(QueryText(Raw(), "SELECT access_count FROM episodes WHERE title = ?", "Tools"), "0");
  EXPECT_EQ(QueryText(Raw(), "SELECT last_access FROM episodes WHERE title = ?", "Tools"),
            "<null>");
}

TEST_F(EpisodicStoreTest, DuplicateIdFails) {
  Episode e = MakeEpisode("First", "one");
  e.id = "fixed";
  Record(e);
  Episode again = MakeEpisode("Second", "two");
  again.id = "fixed";
  // Calls the store directly, since the helper would treat the expected error as a failure.
  auto recorded = store_->Record(ctx_, again);
  ASSERT_THAT(recorded, Not(IsOk()));
  EXPECT_EQ(recorded.error().message(), "insert episode: UNIQUE constraint failed: episodes.id");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM episodes"), "1");
  // The episode's insert fails before its full-text row is written, so the refused episode leaves
  // nothing in either table.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM episodes_fts"), "1");
}

TEST_F(EpisodicStoreTest, ContentAndMetadataAreSealedButSearchable) {
  Record(MakeEpisode("Before", "unsealed words"));
  // From here on contents and metadata are sealed; the episode recorded before stays as it is and
  // shows how a file with both kinds is read.
  store_->SetCrypto(*NewCrypto("memory secret"));
  Episode sealed = MakeEpisode("Milestone", "finished chapter three");
  sealed.metadata = ParseObject(R"({"chapter":3})");
  Record(sealed);
  Record(MakeEpisode("No metadata", "quiet"));

  std::string content =
      QueryText(Raw(), "SELECT content FROM episodes WHERE title = ?", "Milestone");
  std::string metadata =
      QueryText(Raw(), "SELECT metadata FROM episodes WHERE title = ?", "Milestone");
  EXPECT_THAT(content, StartsWith("enc:"));
  EXPECT_THAT(metadata, StartsWith("enc:"));
  EXPECT_THAT(QueryText(Raw(), "SELECT metadata FROM episodes WHERE title = ?", "No metadata"),
              StartsWith("enc:"))
      << "the null text is sealed too";
  // A second cipher made from the same secret gives the same digests, so the expected index text
  // can be worked out outside the store.
  auto key = NewCrypto("memory secret");
  // One digest for each word, in the order of the content and parted by spaces. The title is
  // matched in plain form, because the index keeps it readable.
  EXPECT_EQ(QueryText(Raw(), "SELECT content FROM episodes_fts WHERE title = ?", "Milestone"),
            (*key)->IndexDigest("finished") + " " + (*key)->IndexDigest("chapter") + " " +
                (*key)->IndexDigest("three"));
  EXPECT_EQ(QueryText(Raw(), "SELECT content FROM episodes WHERE title = ?", "Before"),
            "unsealed words");

  // The query word is turned into its digest before matching. Three episodes are stored, so a
  // single result shows a match and not the fallback, which would return them all.
  auto found = Search("chapter");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].content, "finished chapter three");
  EXPECT_EQ(found[0].metadata, sealed.metadata);
  auto all = All();
  EXPECT_EQ(all[0].content, "unsealed words");
  // The sealed text opens to null, which is not an object, so the metadata reads as absent.
  EXPECT_FALSE(all[2].metadata.has_value());

  // Under another secret the stored forms come back and metadata is absent.
  store_->SetCrypto(*NewCrypto("other secret"));
  all = All();
  EXPECT_EQ(all[1].content, content);
  // The sealed text that did not open is not a JSON object either, so it is dropped without
  // failing the read.
  EXPECT_FALSE(all[1].metadata.has_value());
}

TEST_F(EpisodicStoreTest, SearchFallsBackToTheNewest) {
  for (int i = 0; i < 7; ++i) {
    Record(MakeEpisode("Episode " + std::to_string(i), "content number " + std::to_string(i)));
  }
  Record(MakeEpisode("Quadratics", "solved quadratic equations"));

  // Both words are in one episode, so the first stage, which asks for all words, already finds it.
  EXPECT_THAT(Titles(Search("quadratic equations")), ElementsAre("Quadratics"));
  // No episode has both words, so the first stage is empty and the second, which asks for either
  // word, finds the one with "quadratic".
  EXPECT_THAT(Titles(Search("quadratic zebra")), ElementsAre("Quadratics")) << "any word";
  // Nothing matches, no tokens, or an empty query: the newest, 5 by default.
  for (const char* query : {"zebra", "?!?", ""}) {
    EXPECT_THAT(Titles(Search(query)),
                ElementsAre("Quadratics", "Episode 6", "Episode 5", "Episode 4", "Episode 3"))
        << query;
  }
  EXPECT_THAT(Titles(*store_->Search(ctx_, "zebra", 2)), ElementsAre("Quadratics", "Episode 6"));
}

// The empty query goes straight to the newest episodes. E0 and E1 are shared, E2 to E4 private: a
// limit of 3 reads E4, E3 and E2 and the filter drops them all, while a limit of 5 also reaches E1
// and E0.
TEST_F(EpisodicStoreTest, PrivacyFilterAppliesAfterTheLimit) {
  for (int i = 0; i < 5; ++i) {
    Episode e = MakeEpisode("E" + std::to_string(i), "text");
    e.privacy = i < 2 ? "shared" : "private";
    Record(e);
  }
  EpisodeSearchOptions shared{.top_k = 3, .privacy = {"shared"}};
  EXPECT_THAT(Search("", shared), IsEmpty()) << "the three newest are private";
  shared.top_k = 5;
  EXPECT_THAT(Titles(Search("", shared)), ElementsAre("E1", "E0"));
}

TEST_F(EpisodicStoreTest, AwkwardQueries) {
  Record(MakeEpisode("Said \"no\"", "the user said NOT now"));
  Record(MakeEpisode("学习", "完成了第三章的练习"));
  // Quotes, operator words, column and prefix syntax, SQL characters and a broken UTF-8 sequence.
  // None may surface as an error: a stage that fails or finds nothing leads on to the newest
  // episodes, so the result is not empty either.
  for (const char* query : {"\"", "NOT", "AND OR", "near(x y)", "title:学习", "x*", "'--",
                            "\xc3\x28", "完成了第三章的练习"}) {
    auto found = store_->SearchWithOptions(ctx_, query, {});
    EXPECT_THAT(found, IsOk()) << query;
    EXPECT_FALSE(found->empty()) << query;
  }
  // A capital operator word fails the full-text stages: the newest episodes.
  EXPECT_THAT(Titles(Search("NOT now")), UnorderedElementsAre("Said \"no\"", "学习"));
  // In lower case the words are ordinary ones, and the index ignores case, so "not" finds the
  // "NOT" in the content. One title instead of two shows that this is a match and not the
  // fallback.
  EXPECT_THAT(Titles(Search("not now")), ElementsAre("Said \"no\""));
  EXPECT_THAT(Titles(Search("学习")), ElementsAre("学习"));
  EXPECT_THAT(Titles(Search("完成了第三章的练习")), ElementsAre("学习"));
}

TEST_F(EpisodicStoreTest, RecentBySessionAndType) {
  Record(MakeEpisode("a", "x", "s1", "goal"));
  Record(MakeEpisode("b", "x", "s2", "goal"));
  Record(MakeEpisode("c", "x", "s1", "correction"));
  // Brings the file to 15 episodes, more than the default limit of 10, so that a limit of 0 and a
  // limit of 15 give different counts.
  for (int i = 0; i < 12; ++i) Record(MakeEpisode("n" + std::to_string(i), "x", "s3"));
  auto recent = [&](std::string_view session, std::string_view type, int limit) {
    auto found = store_->Recent(ctx_, session, type, limit, {});
    EXPECT_THAT(found, IsOk());
    return Titles(*found);
  };
  // An empty session or type switches that condition off in the query; with both given, both must
  // hold.
  EXPECT_THAT(recent("s1", "", 0), ElementsAre("c", "a"));
  EXPECT_THAT(recent("", "goal", 0), ElementsAre("b", "a"));
  EXPECT_THAT(recent("s1", "goal", 0), ElementsAre("a"));
  EXPECT_EQ(recent("", "", 0).size(), 10u);
  EXPECT_EQ(recent("", "", 15).size(), 15u);
}

TEST_F(EpisodicStoreTest, TouchStopsAtTheFirstFailure) {
  for (const char* id : {"a", "b", "c"}) {
    Episode e = MakeEpisode(id, "x");
    e.id = id;
    Record(e);
  }
  ASSERT_THAT(store_->Touch(ctx_, {}), IsOk());
  // An id that is not stored updates no row, and that is not an error.
  ASSERT_THAT(store_->Touch(ctx_, {"a", "missing"}), IsOk());
  EXPECT_EQ(All()[0].access_count, 1);
  // The clock has not moved since the call, so the access time equals the present time exactly.
  EXPECT_EQ(All()[0].last_access, clock_.Now());

  // The trigger refuses just the update of "b", so one call has an update that succeeds, one that
  // fails and one that is not reached.
  Exec(Raw(),
       "CREATE TRIGGER refuse BEFORE UPDATE ON episodes WHEN NEW.id = 'b' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto touched = store_->Touch(ctx_, {"a", "b", "c"});
  ASSERT_THAT(touched, Not(IsOk()));
  EXPECT_EQ(touched.error().message(), "refused");
  auto all = All();
  // Touch opens no transaction around its loop, so the access counted for "a" before the failure
  // stays: 1 from the earlier call and 1 from this one.
  EXPECT_EQ(all[0].access_count, 2);
  EXPECT_EQ(all[1].access_count, 0);
  EXPECT_EQ(all[2].access_count, 0);
}

TEST_F(EpisodicStoreTest, ExpiredEpisodesAreHiddenThenPurged) {
  Episode brief = MakeEpisode("Brief", "gone soon");
  brief.expires_at = clock_.Now() + std::chrono::minutes(10);
  Record(brief);
  Record(MakeEpisode("Lasting", "stays"));
  // Passes the expiry of "Brief", ten minutes after the start, while its rows are still in both
  // tables.
  clock_.Advance(std::chrono::hours(1));
  EXPECT_THAT(Titles(All()), ElementsAre("Lasting"));
  // The full-text row still matches, but the scan skips the expired episode, so both stages end up
  // empty and the newest unexpired episode is returned.
  EXPECT_THAT(Titles(Search("gone soon")), ElementsAre("Lasting")) << "falls back to the newest";
  EXPECT_THAT(Titles(*store_->Recent(ctx_, "", "", 0, {})), ElementsAre("Lasting"));
  auto purged = store_->PurgeExpired(ctx_);
  ASSERT_THAT(purged, IsOk());
  // The result counts episodes; the full-text row removed along with the episode is not added to
  // it.
  EXPECT_EQ(*purged, 1);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM episodes"), "1");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM episodes_fts"), "1");
}

// A purge whose second statement fails leaves both tables as they were.
TEST_F(EpisodicStoreTest, APurgeThatFailsPartWayChangesNothing) {
  Episode brief = MakeEpisode("Brief", "gone soon");
  brief.expires_at = clock_.Now() + std::chrono::minutes(10);
  Record(brief);
  clock_.Advance(std::chrono::hours(1));
  // The full-text rows to purge are chosen by a query on the episodes table, so they have to go
  // before the episodes do. The trigger refuses the later step, and a full-text count of 1 then
  // shows that the earlier deletion was undone.
  Exec(Raw(),
       "CREATE TRIGGER refuse BEFORE DELETE ON episodes BEGIN SELECT RAISE(ABORT, 'refused'); "
       "END");
  ASSERT_THAT(store_->PurgeExpired(ctx_), Not(IsOk()));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM episodes"), "1");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM episodes_fts"), "1");
}

// An episode whose full-text row an earlier writer's kill cut off, and a
// full-text row of an episode that is gone: opening mends both.
TEST_F(EpisodicStoreTest, OpeningMendsEpisodesAndFullTextRowsThatLostTheirPartner) {
  Record(MakeEpisode("Kept", "photosynthesis chapter done"));
  Record(MakeEpisode("Orphaned", "mitosis drill"));
  Record(MakeEpisode("Gone", "meiosis notes"));
  // Leaves "Kept" without its full-text row and, with the next statement, the row of "Gone"
  // without its episode. "Orphaned" keeps both its parts, so mending must neither drop nor double
  // its row.
  Exec(Raw(), "DELETE FROM episodes_fts WHERE title = 'Kept'");
  Exec(Raw(), "DELETE FROM episodes WHERE title = 'Gone'");
  // While the file is marked as mended, opening skips the mending passes; the mark has to go for
  // the damage made by hand to be looked at.
  testing::ForgetMarks(Raw());
  ASSERT_THAT(store_->Close(), IsOk());
  Open();

  // Counting the joined pairs and then the full-text rows alone shows that no row is left over:
  // both give 2.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM episodes e JOIN episodes_fts t ON t.episode_id = e.id"),
            "2");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM episodes_fts"), "2");
  // Found by its words, not only among the newest.
  EXPECT_THAT(Titles(Search("chapter photosynthesis", {.top_k = 1, .privacy = {}})),
              ElementsAre("Kept"));
}

// A full-text row whose write fails on its own (a trigger refuses it here)
// leaves the episode stored without it, still among the newest, and takes
// the file's mark away in the same transaction, so the next opening gives
// the episode its row.
TEST_F(EpisodicStoreTest, AnIndexWriteThatFailsKeepsTheEpisodeForTheNextOpeningToIndex) {
  // SQLite allows no trigger on a virtual table, so this one sits on the ordinary table in which
  // FTS5 keeps the row's columns.
  Exec(Raw(),
       "CREATE TRIGGER refuse BEFORE INSERT ON episodes_fts_content BEGIN"
       " SELECT RAISE(ABORT, 'refused'); END");
  clock_.Advance(std::chrono::seconds(1));
  base::Status recorded = store_->Record(ctx_, MakeEpisode("Lone", "photosynthesis chapter done"));
  // Record returns the index error even though it has committed the episode, so an error here does
  // not mean that nothing was stored; the read below finds it.
  ASSERT_THAT(recorded, Not(IsOk()));
  EXPECT_THAT(recorded.error().message(), HasSubstr("constraint"));
  auto recent = store_->Recent(ctx_, "", "", 0, {});
  ASSERT_THAT(recent, IsOk());
  EXPECT_THAT(Titles(*recent), ElementsAre("Lone"));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM store_marks WHERE name = 'mended'"), "0")
      << "the file stayed marked mended with an episode left unindexed";

  // With the trigger still in place, the mending pass on the next opening would be refused as
  // well.
  Exec(Raw(), "DROP TRIGGER refuse");
  ASSERT_THAT(store_->Close(), IsOk());
  Open();
  EXPECT_EQ(Query("SELECT COUNT(*) FROM episodes_fts"), "1");
  EXPECT_THAT(Titles(Search("chapter photosynthesis", {.top_k = 1, .privacy = {}})),
              ElementsAre("Lone"));
}

TEST_F(EpisodicStoreTest, AnUnreadableRowFailsTheRead) {
  Record(MakeEpisode("Good", "fine words"));
  // Written past the store, since Record stores the text null for absent metadata and so leaves no
  // SQL NULL for the reader to refuse.
  Exec(Raw(),
       "INSERT INTO episodes (id, session_id, title, event_type, content, metadata) "
       "VALUES ('bad', 's', 'Bad', 'goal', 'fine words too', NULL)");
  // Gives the bad episode a full-text row of its own, so that a search for "Bad" reaches it while
  // a search for "Good" does not.
  Exec(Raw(), "INSERT INTO episodes_fts (title, content, episode_id) VALUES ('Bad', 'x', 'bad')");
  auto all = store_->ExportAll(ctx_);
  ASSERT_THAT(all, Not(IsOk()));
  // The check for NULL text runs over the columns before any value is converted, so the error
  // names the metadata column, number 5 counted from 0.
  EXPECT_EQ(all.error().message(),
            "sql: Scan error on column index 5, name \"metadata\": converting NULL to string is "
            "unsupported");
  EXPECT_THAT(store_->Recent(ctx_, "", "", 0, {}), Not(IsOk()));
  // The full-text stage hits the row too and falls back to the newest, which fail.
  EXPECT_THAT(store_->SearchWithOptions(ctx_, "Bad", {}), Not(IsOk()));
  // A stage that does not reach the row is unaffected.
  EXPECT_THAT(Titles(Search("Good")), ElementsAre("Good"));
}

TEST_F(EpisodicStoreTest, DeleteAllAndClose) {
  Record(MakeEpisode("a", "x"));
  ASSERT_THAT(store_->DeleteAll(ctx_), IsOk());
  EXPECT_EQ(Query("SELECT COUNT(*) FROM episodes"), "0");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM episodes_fts"), "0");
  ASSERT_THAT(store_->Close(), IsOk());
  // A closed store answers with an error instead of crashing, and the error comes before anything
  // is written.
  EXPECT_EQ(store_->Record(ctx_, MakeEpisode("b", "y")).error().message(),
            "sql: database is closed");
}

TEST_F(EpisodicStoreTest, SharedByManyThreads) {
  // Threads add to an atomic count that is checked once after the join, so a failure in one thread
  // does not stop the others.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        // Calls the store directly, because the helper would also move the shared clock from
        // several threads.
        if (!store_->Record(ctx_, MakeEpisode(fmt::format("t{} i{}", t, i), "shared words"))) {
          ++failures;
        }
        auto found = store_->SearchWithOptions(ctx_, "shared", {.top_k = 3});
        if (!found) {
          ++failures;
          continue;
        }
        std::vector<std::string> ids;
        for (const Episode& e : *found) ids.push_back(e.id);
        // The ids may belong to episodes of other threads, so accesses are counted on rows that
        // others are reading at the time.
        if (!store_->Touch(ctx_, ids)) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // 6 threads with 15 records each make 90 episodes; a lost or doubled record would change the
  // count.
  EXPECT_EQ(All().size(), 90u);
}

TEST(EpisodeJsonTest, KeysAndRoundTrip) {
  Episode e = MakeEpisode("Goal", "pass");
  e.id = "e1";
  e.privacy = "personal";
  e.created_at = testing::TestEpoch();
  // Compares the whole text, which fixes the order of the keys as well. The embedding and the
  // expiry are unset and leave no key, while absent metadata is written as null and the unset last
  // access as the zero time.
  EXPECT_EQ(base::json::Write(EpisodeToJson(e)),
            R"({"id":"e1","session_id":"s1","title":"Goal","event_type":"milestone",)"
            R"("content":"pass","metadata":null,"privacy":"personal",)"
            R"("created_at":"2025-03-04T05:06:07.25Z","access_count":0,)"
            R"("last_access":"0001-01-01T00:00:00Z"})");
  // Values whose float and double forms differ, such as 0.1f, show that the short form is written
  // and that reading it back gives the same float.
  e.embedding = {0.1f, 1.0f, -2.5f, 1e-7f};
  e.metadata = ParseObject(R"({"z":1,"a":[true,null]})");
  e.expires_at = testing::TestEpoch() + std::chrono::hours(1);
  std::string text = base::json::Write(EpisodeToJson(e));
  EXPECT_THAT(text, ::testing::HasSubstr(R"("embedding":[0.1,1,-2.5,1e-7])"));
  EXPECT_THAT(text, ::testing::HasSubstr(R"("metadata":{"a":[true,null],"z":1})"));
  EXPECT_THAT(text, ::testing::HasSubstr(R"("expires_at":"2025-03-04T06:06:07.25Z")"));
  auto back = EpisodeFromJson(*base::json::Parse(text));
  ASSERT_THAT(back, IsOk());
  EXPECT_EQ(back->embedding, e.embedding);
  EXPECT_EQ(back->metadata, e.metadata);
  EXPECT_EQ(back->expires_at, e.expires_at);
  // Absent keys are accepted, so an object with one key fails only for the type of that key's
  // value: a text for the metadata here, a number for the title below.
  EXPECT_FALSE(EpisodeFromJson(base::json::Value::MakeObject({{"metadata", "x"}})));
  EXPECT_FALSE(EpisodeFromJson(base::json::Value::MakeObject({{"title", 1}})));
  // A component a float cannot hold would read as infinity and be written
  // out as null.
  EXPECT_FALSE(EpisodeFromJson(*base::json::Parse(R"({"embedding":[1e39]})")));
}

}  // namespace
}  // namespace desktop::memory
