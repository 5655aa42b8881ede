/*
 * Drives the fact store through its public calls and then looks at the same file through a second,
 * raw connection, so that each check can tell what the store returns from what SQLite really
 * holds. The fixture owns a store on a temporary file, a clock that moves when a test moves it,
 * and short forms of Add, Search and single-value queries. Tests that need damage or an older
 * layout write it with raw SQL, usually close and reopen the store, and check what opening mended.
 * Storage order matters throughout: indexes such as All()[1] mean the second row stored. The last
 * two tests leave the store aside and check the JSON form of facts and changes.
 */
#include "clients/agent/desktop/internal/memory/fact_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include "base/json/writer.h"
#include "base/log/log.h"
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
using ::testing::UnorderedElementsAre;

constexpr base::Context* kNoContext = nullptr;

// Leaves id, tier, confidence, privacy and the times untouched, so that a fact made here shows
// what the store fills in by itself; a test that wants one of these values sets it afterwards.
Fact MakeFact(std::string subject, std::string predicate, std::string object,
              std::string category = "preference") {
  Fact f;
  f.category = std::move(category);
  f.subject = std::move(subject);
  f.predicate = std::move(predicate);
  f.object = std::move(object);
  return f;
}

FactChange Change(std::string action, Fact fact) {
  return FactChange{.action = std::move(action), .fact = std::move(fact), .reason = "r"};
}

// Keeps the order of the facts, so a check with ElementsAre also tests how the store sorted them;
// UnorderedElementsAre is used where the rank is not part of the promise.
std::vector<std::string> Objects(const std::vector<Fact>& facts) {
  std::vector<std::string> out;
  for (const Fact& f : facts) out.push_back(f.object);
  return out;
}

class FactStoreTest : public testing::StoreTest<FactStore> {
 protected:
  FactStoreTest() : StoreTest(kFactsFileName, NewFactStore) {}

  // ASSERT leaves this helper and not the calling test, so a test goes on after a failed Add with
  // the failure recorded.
  void Add(Fact fact) {
    auto added = store_->Add(ctx_, fact);
    ASSERT_THAT(added, IsOk());
  }

  // A function that returns a value cannot use ASSERT, so this one records the failure with EXPECT
  // and hands back an empty list. A check for IsEmpty is therefore still caught when the search
  // itself failed.
  std::vector<Fact> Search(std::string_view query, FactSearchOptions options = {}) {
    auto found = store_->Search(ctx_, query, options);
    EXPECT_THAT(found, IsOk());
    return found ? *found : std::vector<Fact>{};
  }

  // Returns the first value as text, which is why counts are compared with "1" and not 1. A NULL
  // comes back as "<null>" and a failed query as text that begins with "<error", so neither can
  // pass for a number.
  std::string Count(base::sqlite::Sql sql) { return QueryText(Raw(), sql); }
};

TEST_F(FactStoreTest, CreatesTheSchema) {
  auto conn = Raw().Lock();
  EXPECT_THAT(testing::ColumnNames(*conn, "facts"),
              ElementsAre("id", "category", "tier", "subject", "predicate", "object", "confidence",
                          "source", "privacy", "created_at", "updated_at", "access_count",
                          "last_access", "expires_at"));
  EXPECT_THAT(testing::ColumnNames(*conn, "facts_fts"),
              ElementsAre("subject", "predicate", "object", "fact_id"));
  // The name pattern keeps out the indexes SQLite creates by itself for key columns, whose names
  // begin with "sqlite_autoindex". The sort by name makes the list independent of the order in
  // which the schema creates them.
  auto stmt = conn->Prepare(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'facts' "
      "AND name LIKE 'idx_%' ORDER BY name");
  ASSERT_THAT(stmt, IsOk());
  std::vector<std::string> indexes;
  while (*stmt->Step()) indexes.push_back(stmt->Text(0));
  EXPECT_THAT(indexes, ElementsAre("idx_facts_category", "idx_facts_confidence",
                                   "idx_facts_expires", "idx_facts_last_access",
                                   "idx_facts_subject", "idx_facts_subject_predicate"));
}

TEST_F(FactStoreTest, MigratesAnOlderFileAndReopens) {
  // The store has to let go of the file before it is removed and written anew in the older layout.
  store_.reset();
  std::filesystem::remove(path_);
  {
    auto raw = testing::OpenRaw(path_);
    // This layout lacks the columns tier and expires_at, which opening has to add without losing
    // the row. The raw connection ends with the block, before the store opens the file.
    Exec(*raw,
         "CREATE TABLE facts (id TEXT PRIMARY KEY, category TEXT NOT NULL, subject TEXT NOT "
         "NULL, predicate TEXT NOT NULL, object TEXT NOT NULL, confidence REAL DEFAULT 0.0, "
         "source TEXT, privacy TEXT DEFAULT 'private', created_at DATETIME DEFAULT "
         "CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP, access_count "
         "INTEGER DEFAULT 0, last_access DATETIME)");
    Exec(*raw,
         "INSERT INTO facts (id, category, subject, predicate, object, source) "
         "VALUES ('old', 'goal', 'User', 'wants', 'a pass', '')");
  }
  Open();
  Open();  // a second opening finds everything in place
  auto facts = store_->GetByEntity(ctx_, "User");
  ASSERT_THAT(facts, IsOk());
  ASSERT_EQ(facts->size(), 1u);
  const Fact& f = (*facts)[0];
  EXPECT_EQ(f.id, "old");
  // The row had no tier column at all; it reads as "task", the same tier that
  // DefaultTierForCategory gives for its category "goal".
  EXPECT_EQ(f.tier, "task");
  EXPECT_EQ(f.privacy, "private");
  EXPECT_FALSE(f.expires_at.has_value());
  EXPECT_FALSE(f.last_access.has_value());
  // CURRENT_TIMESTAMP text reads as UTC.
  ASSERT_TRUE(f.created_at.has_value());
  // The time was set by SQLite from the real clock, so it is compared with the system time and not
  // with the test's clock. Five minutes allow for a slow run but not for text read in a local time
  // zone, which would be off by the zone's whole offset.
  EXPECT_LT(std::chrono::abs(*f.created_at - SystemNow()), std::chrono::minutes(5));
}

TEST_F(FactStoreTest, OpeningErrors) {
  // A plain file stands where the folder should be, so creating the folder fails before SQLite is
  // reached. The prefixes checked in this test tell which step of opening gave up: folder, file or
  // migration.
  std::ofstream(folder_.path() / "plain") << "x";
  auto under_file = NewFactStore(folder_.path() / "plain" / "facts.db");
  ASSERT_THAT(under_file, Not(IsOk()));
  EXPECT_THAT(under_file.error().message(), ::testing::StartsWith("mkdir: mkdir "));

  // One block of the letter j has no SQLite header, so the file exists and can be read but is no
  // database.
  std::ofstream(folder_.path() / "junk.db") << std::string(4096, 'j');
  auto junk = NewFactStore(folder_.path() / "junk.db");
  ASSERT_THAT(junk, Not(IsOk()));
  EXPECT_THAT(junk.error().message(), ::testing::StartsWith("open db: "));

  // A table of that name with an incompatible layout makes the migration fail.
  auto raw = testing::OpenRaw(folder_.path() / "odd.db");
  Exec(*raw, "CREATE TABLE facts (id TEXT)");
  auto odd = NewFactStore(folder_.path() / "odd.db");
  ASSERT_THAT(odd, Not(IsOk()));
  EXPECT_THAT(odd.error().message(), ::testing::StartsWith("migrate: schema: "));
}

TEST_F(FactStoreTest, AddFillsDefaults) {
  Fact decision = MakeFact("User", "decided", "to study at night", "decision");
  Add(decision);
  Fact negative = MakeFact("User", "dislikes", "noise");
  // A value below zero counts as given and is kept, whereas the first fact's untouched confidence
  // becomes 0.7. The same holds for privacy and tier: what the caller sets wins over the default.
  negative.confidence = -0.5;
  negative.privacy = "shared";
  negative.tier = "session";
  Add(negative);

  auto facts = All();
  ASSERT_EQ(facts.size(), 2u);
  const Fact& d = facts[0];
  // The form of a version 7 UUID in lower case: the third group begins with the version digit 7,
  // the fourth with 8, 9, a or b, which carry the variant bits.
  EXPECT_TRUE(std::regex_match(
      d.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << d.id;
  // Comparing doubles exactly is fine here, since SQLite stores a REAL as the same eight bytes and
  // nothing is computed on the way.
  EXPECT_EQ(d.confidence, 0.7);
  EXPECT_EQ(d.privacy, "personal");
  EXPECT_EQ(d.tier, "identity");
  EXPECT_EQ(d.created_at, clock_.Now());
  EXPECT_EQ(d.updated_at, clock_.Now());
  // A new fact counts as accessed when it is created. Without this, Decay would have no date to
  // measure its 30 days from.
  EXPECT_EQ(d.last_access, clock_.Now());
  EXPECT_EQ(d.access_count, 0);
  EXPECT_EQ(facts[1].confidence, -0.5);
  EXPECT_EQ(facts[1].privacy, "shared");
  EXPECT_EQ(facts[1].tier, "session");
  EXPECT_EQ(DefaultTierForCategory("user_profile"), "identity");
  EXPECT_EQ(DefaultTierForCategory("goal"), "task");

  // Times are stored as text in UTC with the fraction cut to its last non-zero digit, here .25 for
  // 250 milliseconds. A missing expiry is a real NULL, not an empty text.
  EXPECT_EQ(QueryText(Raw(), "SELECT created_at FROM facts WHERE id = ?", d.id),
            "2025-03-04 05:06:07.25 +0000 UTC");
  EXPECT_EQ(QueryText(Raw(), "SELECT expires_at FROM facts WHERE id = ?", d.id), "<null>");
}

TEST_F(FactStoreTest, ActionsInAnyCaseAndUnknownActionsSkipped) {
  // "REMOVE" is not one of the action names, so the second change does nothing and tea stays,
  // while the changes around it still apply. An empty batch is no error either.
  auto applied = store_->Apply(ctx_, {Change("add", MakeFact("User", "likes", "tea")),
                                      Change("REMOVE", MakeFact("User", "likes", "tea")),
                                      Change("Update", MakeFact("User", "uses", "a tablet"))});
  ASSERT_THAT(applied, IsOk());
  EXPECT_THAT(Objects(All()), ElementsAre("tea", "a tablet"));
  EXPECT_THAT(store_->Apply(ctx_, {}), IsOk());
}

TEST_F(FactStoreTest, OneFactPerSubjectAndPredicate) {
  Fact first = MakeFact("User", "studies", "math");
  Add(first);
  Fact stored = All()[0];
  // Raises the access count to 1, so that the replacement further down can show that it keeps the
  // count of the row it overwrites.
  ASSERT_THAT(store_->Touch(ctx_, {stored.id}), IsOk());

  clock_.Advance(std::chrono::hours(1));
  // Three kinds of likeness to "math": another case, a longer word that contains it, and another
  // case with spaces around it. The confidence of 0.99 shows that a dropped repeat leaves the
  // stored 0.7 alone too, not just the object.
  for (const char* similar : {"Math", "mathematics", "  MATH "}) {
    Fact again = MakeFact("User", "studies", similar);
    again.confidence = 0.99;
    Add(again);
    auto facts = All();
    ASSERT_EQ(facts.size(), 1u) << similar;
    EXPECT_EQ(facts[0].object, "math") << "a similar object writes nothing";
    EXPECT_EQ(facts[0].confidence, 0.7);
  }

  clock_.Advance(std::chrono::hours(1));
  Fact replaced = MakeFact("User", "studies", "physics");
  // The pair User and studies already has a row, and the pair is looked up before the id. The row
  // is overwritten in place and keeps its own id, creation time and access count; the id given
  // here is not stored.
  replaced.id = "ignored-id";
  Add(replaced);
  auto facts = All();
  ASSERT_EQ(facts.size(), 1u);
  const Fact& f = facts[0];
  EXPECT_EQ(f.object, "physics");
  EXPECT_EQ(f.id, stored.id);
  EXPECT_EQ(f.created_at, stored.created_at);
  EXPECT_EQ(f.access_count, 1);
  EXPECT_EQ(f.updated_at, clock_.Now());
  EXPECT_EQ(f.last_access, clock_.Now());
  // The full-text table must follow the replacement: one row with the new word, not a second row
  // beside the old "math".
  EXPECT_EQ(Count("SELECT COUNT(*) FROM facts_fts"), "1");
  EXPECT_EQ(Count("SELECT object FROM facts_fts"), "physics");
}

TEST_F(FactStoreTest, RepeatsByActionInApply) {
  // Each case writes its stored object and then the fresh one for the same pair. The table shows
  // where the two actions part: ADD drops "not physics" because it resembles "physics", while
  // UPDATE takes it, so a correction that contains the old text gets through. UPDATE still treats
  // " MATH " and "math" as equal, since case and outer spaces do not count.
  struct Case {
    const char* action;
    const char* stored;
    const char* fresh;
    const char* want;  // the object afterwards
  } cases[] = {
      {"ADD", "math", "Math", "math"},
      {"ADD", "math", "mathematics", "math"},
      {"ADD", "physics", "not physics", "physics"},
      {"ADD", "math", "physics", "physics"},
      {"UPDATE", "math", " MATH ", "math"},
      {"UPDATE", "A", "A*", "A*"},
      {"UPDATE", "physics", "not physics", "not physics"},
      {"update", "mathematics", "math", "math"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A predicate of its own for each case, p0, p1 and so on, keeps the cases apart in the one
    // store; with a shared predicate each would meet the object the case before it left.
    std::string predicate = "p" + std::to_string(n++);
    ASSERT_THAT(store_->Apply(ctx_, {Change("ADD", MakeFact("User", predicate, c.stored))}),
                IsOk());
    ASSERT_THAT(store_->Apply(ctx_, {Change(c.action, MakeFact("User", predicate, c.fresh))}),
                IsOk());
    auto facts = store_->GetByEntity(ctx_, "User");
    ASSERT_THAT(facts, IsOk());
    // Stays empty when no row has the predicate, which differs from every wanted object, so a lost
    // fact fails the case as well.
    std::string got;
    for (const Fact& f : *facts) {
      if (f.predicate == predicate) got = f.object;
    }
    EXPECT_EQ(got, c.want) << c.action << " " << c.stored << " -> " << c.fresh;
  }
}

TEST_F(FactStoreTest, ChangeWithKnownIdAndNewPairUpdatesThatRow) {
  Add(MakeFact("User", "likes", "tea"));
  Add(MakeFact("User", "uses", "a tablet"));
  auto before = All();
  Fact moved = MakeFact("User", "owns", "a bike");
  // The pair User and owns is new, but the id names the tea row. Upsert then changes that row's
  // subject, predicate and object instead of inserting a third one.
  moved.id = before[0].id;
  Add(moved);
  // The pair matched no row, so the named row took the new pair.
  auto after = All();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].id, before[0].id);
  EXPECT_EQ(after[0].predicate, "owns");
  // Neither the full-text stage nor the LIKE stage finds the old object, so it is gone from both
  // tables.
  EXPECT_THAT(Search("tea"), IsEmpty());

  // A pair that matches another row updates that row; the named one stays.
  Fact other = MakeFact("User", "uses", "a laptop");
  other.id = after[0].id;
  Add(other);
  auto last = All();
  EXPECT_EQ(last[0].object, "a bike");
  EXPECT_EQ(last[1].object, "a laptop");
}

TEST_F(FactStoreTest, FailedChangeRollsTheWholeBatchBack) {
  // The trigger refuses one subject, and the batch places it third: two changes have been written
  // and must be taken back, and a fourth after it must not be carried out.
  Exec(Raw(),
       "CREATE TRIGGER refuse BEFORE INSERT ON facts WHEN NEW.subject = 'boom' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto applied = store_->Apply(ctx_, {Change("ADD", MakeFact("User", "likes", "tea")),
                                      Change("ADD", MakeFact("User", "uses", "a pen")),
                                      Change("ADD", MakeFact("boom", "is", "refused")),
                                      Change("ADD", MakeFact("User", "wants", "sleep"))});
  ASSERT_THAT(applied, Not(IsOk()));
  EXPECT_EQ(applied.error().message(), "upsert fact: refused");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM facts"), "0");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM facts_fts"), "0");
  // The store is usable afterwards.
  Add(MakeFact("User", "likes", "tea"));
  EXPECT_EQ(All().size(), 1u);
}

TEST_F(FactStoreTest, DeleteChanges) {
  Add(MakeFact("User", "likes", "tea"));
  Add(MakeFact("User", "uses", "a pen"));
  std::string pen_id = All()[1].id;

  // The three changes cover the ways a removal looks for its fact. An unknown id falls back to the
  // pair, a fact with neither a known id nor a known pair is passed over without an error, and an
  // id alone is enough when subject and predicate are empty.
  Fact by_pair = MakeFact("User", "likes", "");
  by_pair.id = "no-such-id";
  Fact nothing = MakeFact("Nobody", "has", "");
  Fact by_id = MakeFact("", "", "");
  by_id.id = pen_id;
  auto applied = store_->Apply(
      ctx_, {Change("DELETE", nothing), Change("delete", by_pair), Change("DELETE", by_id)});
  ASSERT_THAT(applied, IsOk());
  EXPECT_THAT(All(), IsEmpty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM facts_fts"), "0");

  Add(MakeFact("User", "likes", "tea"));
  // Unlike a DELETE change in a batch, a direct Delete of an unknown id is an error, which callers
  // can tell by its kind.
  EXPECT_EQ(store_->Delete(ctx_, "missing").error().message(), "fact not found");
  EXPECT_EQ(store_->Delete(ctx_, "missing").error().kind(), base::ErrorKind::kNotFound);
  ASSERT_THAT(store_->Delete(ctx_, All()[0].id), IsOk());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM facts_fts"), "0");
}

TEST_F(FactStoreTest, ObjectsAreSealedButSearchable) {
  auto crypto = NewCrypto("memory secret");
  ASSERT_THAT(crypto, IsOk());
  // Written before the cipher is set, so its object is stored in plain. The checks below show that
  // setting the cipher leaves both this object and its words in the index as they are.
  Add(MakeFact("User", "plain before", "written unsealed"));
  store_->SetCrypto(*crypto);
  Add(MakeFact("User", "prefers", "worked examples"));
  // An empty object has nothing to hide and is stored as an empty text, without the "enc:" prefix.
  Fact empty = MakeFact("User", "noted", "");
  Add(empty);

  std::string stored = QueryText(Raw(), "SELECT object FROM facts WHERE predicate = ?", "prefers");
  EXPECT_TRUE(stored.starts_with("enc:")) << stored;
  // The index holds keyed digests of the sealed object's words, not the words.
  EXPECT_EQ(QueryText(Raw(), "SELECT object FROM facts_fts WHERE predicate = ?", "prefers"),
            (*crypto)->IndexDigest("worked") + " " + (*crypto)->IndexDigest("examples"));
  EXPECT_EQ(QueryText(Raw(), "SELECT object FROM facts_fts WHERE predicate = ?", "plain before"),
            "written unsealed");
  EXPECT_EQ(QueryText(Raw(), "SELECT object FROM facts WHERE predicate = ?", "noted"), "");
  EXPECT_EQ(QueryText(Raw(), "SELECT object FROM facts WHERE predicate = ?", "plain before"),
            "written unsealed");

  // The stored object is ciphertext, so a LIKE match could not find these words. The hit shows
  // that the query's words are turned into the same digests before they reach the index.
  auto found = Search("worked examples");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].object, "worked examples");
  EXPECT_THAT(Objects(All()), ElementsAre("written unsealed", "worked examples", ""));

  // Without the cipher, or under another secret, sealed objects read as stored.
  store_->SetCrypto(nullptr);
  EXPECT_EQ(All()[1].object, stored);
  store_->SetCrypto(*NewCrypto("another secret"));
  EXPECT_EQ(All()[1].object, stored);
  // The new object is compared with the stored text, so it replaces the row.
  Add(MakeFact("User", "prefers", "worked examples"));
  auto facts = All();
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(facts[1].object, "worked examples");
  // The row now holds text sealed under the second secret. A similar object would have been
  // dropped, but the store could not open the old one and so saw no likeness.
  EXPECT_NE(QueryText(Raw(), "SELECT object FROM facts WHERE predicate = ?", "prefers"), stored);
}

TEST_F(FactStoreTest, SearchStages) {
  // The confidences 0.9, 0.8 and the default 0.7 give the LIKE stage a fixed order to return.
  Fact tea = MakeFact("User", "likes", "green tea");
  tea.confidence = 0.9;
  Fact coffee = MakeFact("User", "dislikes", "coffee");
  coffee.confidence = 0.8;
  Fact math = MakeFact("User", "studies", "Math 2024 syllabus");
  Add(tea);
  Add(coffee);
  Add(math);

  // All words, then any word.
  EXPECT_THAT(Objects(Search("Math, 2024!")), ElementsAre("Math 2024 syllabus"));
  // No fact holds both words, so the all-words stage finds nothing and the any-word stage returns
  // a fact for each. Their order depends on the full-text rank and is left open.
  EXPECT_THAT(Objects(Search("green coffee")), UnorderedElementsAre("green tea", "coffee"));
  // No full-text hit: the LIKE stage on the unchanged query, by confidence.
  EXPECT_THAT(Objects(Search("kes")), ElementsAre("green tea", "coffee"));
  EXPECT_THAT(Search("nothing like it"), IsEmpty());
  // A query of punctuation has no token and goes straight to LIKE.
  Add(MakeFact("User", "asks", "why???"));
  EXPECT_THAT(Objects(Search("???")), ElementsAre("why???"));
  // "%" and "_" in the query are LIKE wildcards.
  EXPECT_THAT(Objects(Search("gr_en%")), ElementsAre("green tea"));
}

TEST_F(FactStoreTest, AwkwardQueriesCannotChangeTheFullTextQuery) {
  Add(MakeFact("User", "likes", "tea or coffee"));
  Add(MakeFact("User", "reads", "not much"));
  Add(MakeFact("User", "quotes", "\"a\" said b"));
  // A capital operator word fails both full-text stages, so the query is
  // matched as one LIKE pattern; every search still succeeds.
  EXPECT_THAT(Objects(Search("tea OR coffee")), ElementsAre("tea or coffee"));
  // LIKE takes no notice of case for ASCII letters, so the capital NOT matches the "not" of the
  // stored object.
  EXPECT_THAT(Objects(Search("NOT")), ElementsAre("not much"));
  EXPECT_THAT(Objects(Search("NOT much")), ElementsAre("not much"));
  // What these queries find does not matter, just that none of them makes the search fail:
  // unbalanced quotes, brackets, FTS5 operators, column filters, SQL text and bytes that are not
  // UTF-8. The count at the end of the test shows that the table still stands.
  for (const char* query :
       {"\"", "\"a\" said", "tea\" OR \"much", "NEAR(tea coffee)", "object:tea", "tea*", "-tea",
        "^tea", "(tea", "AND", "a\"\"b", "'; DROP TABLE facts; --", "\xff\xfe", "tea\0x"}) {
    auto found = store_->Search(ctx_, query, {});
    EXPECT_THAT(found, IsOk()) << query;
  }
  // "OR" fails the full-text stages and no object contains the whole text.
  EXPECT_THAT(Search("coffee OR much"), IsEmpty());
  // Lower-case "or" is a word: the any-word stage finds both.
  EXPECT_THAT(Objects(Search("coffee or much")), UnorderedElementsAre("tea or coffee", "not much"));
  // Syntax characters separate tokens and never reach the query: nothing
  // beyond the words' own matches is found.
  EXPECT_THAT(Objects(Search("object:tea*")), ElementsAre("tea or coffee"));
  EXPECT_THAT(Objects(Search("\"a\" said")), ElementsAre("\"a\" said b"));
  EXPECT_EQ(All().size(), 3u);
}

TEST_F(FactStoreTest, CjkSearch) {
  Add(MakeFact("用户", "喜欢", "数学"));
  Add(MakeFact("用户", "讨厌", "早起和跑步"));
  // Whole runs of CJK characters are single full-text words.
  EXPECT_THAT(Objects(Search("数学")), ElementsAre("数学"));
  // The words may come from different columns: the first is the subject of both facts, the second
  // the object of one, and the all-words stage returns that one alone.
  EXPECT_THAT(Objects(Search("用户 数学")), ElementsAre("数学"));
  // A part of a run is found by the LIKE stage.
  EXPECT_THAT(Objects(Search("跑步")), ElementsAre("早起和跑步"));
  EXPECT_THAT(Objects(Search("用户")), UnorderedElementsAre("数学", "早起和跑步"));
}

TEST_F(FactStoreTest, SearchFiltersApplyAfterTheRowLimit) {
  for (int i = 0; i < 5; ++i) {
    Fact f = MakeFact("User", "likes " + std::to_string(i), "tea");
    // Gives 0.9, 0.8, 0.7, 0.6 and 0.5; the first three facts are private and the two least
    // confident are shared.
    f.confidence = 0.9 - i * 0.1;
    f.privacy = i < 3 ? "private" : "shared";
    Add(f);
  }
  FactSearchOptions shared{.top_k = 3, .privacy = {"shared"}};
  // Three rows are read per stage, all private: nothing is left.
  EXPECT_THAT(Search("tea", shared), IsEmpty());
  // With room for five rows every fact is read, and the privacy filter then leaves the two shared
  // ones. A caller who filters should therefore expect fewer than top_k results even when more
  // would match.
  shared.top_k = 5;
  EXPECT_EQ(Search("tea", shared).size(), 2u);

  // 0.65 lies between the third and the fourth confidence, so the rounding of the subtraction
  // above cannot tip the result.
  FactSearchOptions confident{.min_score = 0.65};
  EXPECT_EQ(Search("tea", confident).size(), 3u);
  FactSearchOptions tiers{.tiers = {"identity"}};
  EXPECT_THAT(Search("tea", tiers), IsEmpty());
  FactSearchOptions entities{.entities = {"user"}};
  EXPECT_THAT(Search("tea", entities), IsEmpty()) << "subjects compare exactly";
  entities.entities = {"User"};
  EXPECT_EQ(Search("tea", entities).size(), 5u);
}

TEST_F(FactStoreTest, EmptyQueryListsRecentFacts) {
  for (int i = 0; i < 60; ++i) {
    Fact f = MakeFact("User", "fact " + std::to_string(i), "o" + std::to_string(i));
    f.privacy = "private";
    f.confidence = 0.1;
    // Each fact is accessed one second after the one before it, so the last one added is the most
    // recent.
    f.last_access = clock_.Now() + std::chrono::seconds(i);
    Add(f);
  }
  // Each of these filters alone would reject all sixty facts: their confidence is 0.1, they are
  // private and their tier is not "identity". Fifty results, o59 down to o10, show that the
  // listing ignores them and has its own default limit of 50.
  FactSearchOptions filters{.min_score = 0.5, .privacy = {"shared"}, .tiers = {"identity"}};
  auto recent = Search("", filters);
  ASSERT_EQ(recent.size(), 50u) << "filters other than expiry do not apply";
  EXPECT_EQ(recent[0].object, "o59");
  EXPECT_EQ(recent[49].object, "o10");
  filters.top_k = 3;
  EXPECT_THAT(Objects(Search("", filters)), ElementsAre("o59", "o58", "o57"));
}

TEST_F(FactStoreTest, EmptyQueryWithCategoryFilterUsesLikeOfEverything) {
  for (int i = 0; i < 12; ++i) {
    Fact f = MakeFact("User", "p" + std::to_string(i), "o" + std::to_string(i),
                      i == 0 ? "goal" : "preference");
    // The goal has 0.2 and the eleven other facts 0.5, which makes it the twelfth by confidence.
    // The default limit of ten cuts it off before the category filter sees it; with top_k at 20
    // all twelve are read and it is found.
    f.confidence = i == 0 ? 0.2 : 0.5;
    Add(f);
  }
  // The ten most confident rows are read, the goal is not among them.
  EXPECT_THAT(Search("", {.categories = {"goal"}}), IsEmpty());
  EXPECT_EQ(Search("", {.top_k = 20, .categories = {"goal"}}).size(), 1u);
}

TEST_F(FactStoreTest, ExpiredFactsAreHiddenThenPurged) {
  Fact soon = MakeFact("User", "is busy", "this week");
  soon.expires_at = clock_.Now() + std::chrono::hours(1);
  Add(soon);
  Fact later = MakeFact("User", "plans", "a trip");
  later.expires_at = clock_.Now() + std::chrono::hours(48);
  Add(later);
  Add(MakeFact("User", "likes", "tea"));
  EXPECT_EQ(All().size(), 3u);

  // One hour past the first expiry and well short of the second. Reads hide the expired fact at
  // once, while its row stays in the table until PurgeExpired removes it together with its
  // full-text row.
  clock_.Advance(std::chrono::hours(2));
  EXPECT_EQ(All().size(), 2u);
  EXPECT_THAT(Search("busy"), IsEmpty());
  EXPECT_THAT(store_->GetByEntity(ctx_, "User").value().size(), 2u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM facts"), "3");

  auto purged = store_->PurgeExpired(ctx_);
  ASSERT_THAT(purged, IsOk());
  EXPECT_EQ(*purged, 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM facts"), "2");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM facts_fts"), "2");
  EXPECT_EQ(*store_->PurgeExpired(ctx_), 0);
}

// A removal whose second statement fails (a trigger refuses the fact's
// delete) takes its full-text delete back with it: the fact stays findable.
TEST_F(FactStoreTest, ARemovalThatFailsPartWayChangesNothing) {
  struct Case {
    std::string name;
    std::function<base::Status(FactStore&, const std::string& id)> remove;
  };
  const std::vector<Case> cases = {
      {"delete", [&](FactStore& s, const std::string& id) { return s.Delete(ctx_, id); }},
      {"purge",
       [&](FactStore& s, const std::string&) {
         // PurgeExpired returns a count or an error; both removals are brought to a plain status
         // here so that the loop can treat them alike.
         auto purged = s.PurgeExpired(ctx_);
         return purged ? base::Ok() : base::Status(base::Fail(purged.error()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The trigger of the round before would refuse the deletes of DeleteAll too, so it has to go
    // first.
    Exec(Raw(), "DROP TRIGGER IF EXISTS refuse");
    ASSERT_THAT(store_->DeleteAll(ctx_), IsOk());
    Fact fact = MakeFact("User", "drinks", "oolong every morning");
    fact.expires_at = clock_.Now() + std::chrono::minutes(1);
    Add(fact);
    // Read before the clock moves, since an expired fact no longer shows up in All().
    const std::string id = All()[0].id;
    // Two minutes take the fact past its expiry of one minute, so that the purge picks it. Turning
    // the clock back after the checks makes the fact visible again for the search.
    clock_.Advance(std::chrono::minutes(2));
    Exec(Raw(),
         "CREATE TRIGGER refuse BEFORE DELETE ON facts BEGIN SELECT RAISE(ABORT, 'refused'); END");

    base::Status removed = c.remove(*store_, id);
    ASSERT_THAT(removed, Not(IsOk()));
    EXPECT_THAT(removed.error().message(), HasSubstr("refused"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM facts"), "1");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM facts_fts"), "1") << "the full-text row went alone";
    clock_.Advance(-std::chrono::minutes(2));
    // Two words in another order: only the full-text stage finds them.
    EXPECT_THAT(Objects(Search("morning oolong")), ElementsAre("oolong every morning"));
  }
  Exec(Raw(), "DROP TRIGGER refuse");
}

// A file an earlier writer's kill left half-written: a fact without its
// full-text row, and a full-text row without its fact. Opening mends both,
// also for a sealed object, which is indexed under the cipher once it is set.
TEST_F(FactStoreTest, OpeningMendsFactsAndFullTextRowsThatLostTheirPartner) {
  auto crypto = NewCrypto("memory secret");
  ASSERT_THAT(crypto, IsOk());
  store_->SetCrypto(*crypto);
  Add(MakeFact("User", "drinks", "oolong every morning"));
  Add(MakeFact("User", "reads", "poems at night"));
  Add(MakeFact("User", "owns", "a cat"));
  // Breaks the pairing both ways: two facts lose their full-text row, and the third full-text row
  // loses its fact.
  Exec(Raw(), "DELETE FROM facts_fts WHERE predicate IN ('drinks', 'reads')");
  Exec(Raw(), "DELETE FROM facts WHERE predicate = 'owns'");
  // Opening skips its passes over a file that carries the mark, so without this line the damage
  // would stay.
  testing::ForgetMarks(Raw());
  ASSERT_THAT(store_->Close(), IsOk());
  Open();
  // Opening alone cannot index the two sealed objects, because their words cannot be read before
  // the cipher is there. Setting it completes their rows.
  store_->SetCrypto(*crypto);

  // Counts the full-text rows that agree with their fact in both rowid and id. Together with the
  // total of 2 below, this shows that the row of the deleted fact is gone as well.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM facts f JOIN facts_fts t ON t.rowid = f.rowid"
                  " AND t.fact_id = f.id"),
            "2");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM facts_fts"), "2");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM facts_fts WHERE object LIKE '%oolong%'"), "0")
      << "a sealed object's words went into the index in the clear";
  EXPECT_THAT(Objects(Search("morning oolong")), ElementsAre("oolong every morning"));
  EXPECT_THAT(Objects(Search("night poems")), ElementsAre("poems at night"));
  // With a space: the last stage matches the words against the sealed text
  // too, which holds no space but may hold any three letters.
  EXPECT_THAT(Search("a cat"), IsEmpty());
}

// The passes at opening read every fact; a file marked mended is not gone
// over. A fact whose full-text row went behind the store's back, with the
// mark in place, shows whether they ran; each way the mark goes makes the
// next opening mend the fact.
TEST_F(FactStoreTest, OpeningGoesOverTheFactsOnlyWhenTheFileIsNotMarkedMended) {
  struct Case {
    const char* name;
    base::sqlite::Sql unmark;
  };
  const Case cases[] = {
      {"a file an earlier version wrote", "DELETE FROM store_marks"},
      {"a change of the schema", "CREATE INDEX idx_facts_source ON facts(source)"},
      {"a VACUUM, which may renumber the facts", "VACUUM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the second case leaves behind. Dropping an index changes the schema too and so
    // undoes the mark, which is why the store is closed and opened again right after it.
    Exec(Raw(), "DROP INDEX IF EXISTS idx_facts_source");
    ASSERT_THAT(store_->Close(), IsOk());
    Open();  // marks the file under its schema as it is now
    ASSERT_THAT(store_->DeleteAll(ctx_), IsOk());
    Add(MakeFact("User", "drinks", "oolong every morning"));
    // Deleting rows leaves the schema and the mark as they are. The count of 0 after the next
    // opening thus means that no pass ran, and the count of 1 after the mark is undone that one
    // did.
    Exec(Raw(), "DELETE FROM facts_fts");
    ASSERT_THAT(store_->Close(), IsOk());
    Open();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM facts_fts"), "0")
        << "opening a file marked mended went over its facts";

    ASSERT_THAT(store_->Close(), IsOk());
    // Runs while the store is closed, so that the next Open is the first to meet the file in this
    // state.
    Exec(Raw(), c.unmark);
    Open();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM facts_fts"), "1");
    EXPECT_THAT(Objects(Search("morning oolong")), ElementsAre("oolong every morning"));
  }
}

TEST_F(FactStoreTest, TouchAndDecay) {
  Add(MakeFact("User", "likes", "tea"));
  Fact stale = MakeFact("User", "used", "an old phone");
  stale.confidence = 0.5;
  Add(stale);
  Fact faint = MakeFact("User", "once said", "something");
  // Lies exactly on the limit: Decay takes values above 0.1, so this one stays, however old it is.
  faint.confidence = 0.1;
  Add(faint);
  auto facts = All();

  clock_.Advance(std::chrono::hours(24 * 31));
  // The same id twice counts as two accesses, and an unknown id between them changes nothing. The
  // touch also sets the last access to now, 31 days after creation, which keeps this fact out of
  // the decay that follows.
  ASSERT_THAT(store_->Touch(ctx_, {facts[0].id, "no-such-id", facts[0].id}), IsOk());
  ASSERT_THAT(store_->Decay(ctx_), IsOk());
  facts = All();
  EXPECT_EQ(facts[0].access_count, 2);
  EXPECT_EQ(facts[0].last_access, clock_.Now());
  EXPECT_EQ(facts[0].confidence, 0.7) << "recently accessed";
  // 0.5 times 0.95. The value is computed, so it is compared with a tolerance for rounding, unlike
  // the untouched 0.7 above.
  EXPECT_DOUBLE_EQ(facts[1].confidence, 0.475);
  EXPECT_DOUBLE_EQ(facts[2].confidence, 0.1) << "at or below 0.1 stays";
}

TEST_F(FactStoreTest, GetByEntityAndCategory) {
  Fact a = MakeFact("User", "likes", "tea", "preference");
  a.confidence = 0.6;
  Fact b = MakeFact("User", "goal", "pass", "goal");
  b.confidence = 0.95;
  Fact c = MakeFact("Teacher", "likes", "chalk", "preference");
  Add(a);
  Add(b);
  Add(c);
  EXPECT_THAT(Objects(store_->GetByEntity(ctx_, "User").value()), ElementsAre("pass", "tea"));
  // Chalk comes first because it has the default confidence of 0.7, above the 0.6 given to tea.
  EXPECT_THAT(Objects(store_->GetByCategory(ctx_, "preference").value()),
              ElementsAre("chalk", "tea"));
  EXPECT_THAT(store_->GetByEntity(ctx_, "user").value(), IsEmpty());
}

TEST_F(FactStoreTest, OpeningKeysFullTextRowsByTheirFactsRowid) {
  Add(MakeFact("User", "likes", "tea"));
  Add(MakeFact("User", "drinks", "coffee"));
  Add(MakeFact("User", "reads", "poems"));
  // Rows as an older writer left them: in another order, one fact twice, one
  // row of a deleted fact.
  Exec(Raw(), "DELETE FROM facts_fts");
  // The descending order gives the last fact the first full-text row, so rowids no longer agree.
  // The prefix "old " marks the rows of this insert and later tells which of them survived.
  Exec(Raw(),
       "INSERT INTO facts_fts (subject, predicate, object, fact_id) "
       "SELECT subject, predicate, 'old ' || object, id FROM facts ORDER BY rowid DESC");
  Exec(Raw(),
       "INSERT INTO facts_fts (subject, predicate, object, fact_id) "
       "SELECT subject, predicate, object, id FROM facts WHERE predicate = 'likes'");
  Exec(Raw(),
       "INSERT INTO facts_fts (subject, predicate, object, fact_id) "
       "VALUES ('User', 'hates', 'ghost', 'gone')");
  testing::ForgetMarks(Raw());
  // Makes sure that the setup really put at least one row under a wrong rowid; otherwise the
  // checks after opening would pass without any repair.
  ASSERT_NE(Count("SELECT COUNT(*) FROM facts_fts t JOIN facts f ON f.id = t.fact_id "
                  "WHERE f.rowid != t.rowid"),
            "0");
  ASSERT_THAT(store_->Close(), IsOk());
  Open();

  EXPECT_EQ(Count("SELECT COUNT(*) FROM facts_fts t JOIN facts f ON f.id = t.fact_id "
                  "WHERE f.rowid = t.rowid"),
            "3");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM facts_fts"), "3");
  EXPECT_THAT(Objects(Search("tea")), ElementsAre("tea"));
  EXPECT_THAT(Objects(Search("coffee")), ElementsAre("coffee"));
  EXPECT_THAT(Search("ghost"), IsEmpty());
  auto coffee = Search("coffee");
  ASSERT_EQ(coffee.size(), 1u);
  // Deletes by rowid hit the right full-text row only if the rows were moved to their facts. What
  // is left is "tea" from the second insert, so the fact stored twice kept its later row, and "old
  // poems", so a row that was merely misplaced kept its text.
  ASSERT_THAT(store_->Delete(ctx_, coffee[0].id), IsOk());
  EXPECT_EQ(Count("SELECT group_concat(object) FROM (SELECT object FROM facts_fts ORDER BY rowid)"),
            "tea,old poems");
}

TEST_F(FactStoreTest, MergeDuplicatesKeepsTheBestOfEachPair) {
  // Duplicates only arise from writers that bypass the upsert.
  Exec(Raw(),
       "INSERT INTO facts (id, category, subject, predicate, object, confidence, source, "
       "privacy, updated_at) VALUES "
       "('a1', 'goal', 'User', 'wants', 'x', 0.5, '', 'personal', '2025-01-01 00:00:00 +0000 UTC'),"
       "('a2', 'goal', 'User', 'wants', 'y', 0.9, '', 'personal', '2025-01-01 00:00:00 +0000 UTC'),"
       "('a3', 'goal', 'User', 'wants', 'z', 0.9, '', 'personal', '2025-02-01 00:00:00 +0000 UTC'),"
       "('b1', 'goal', 'User', 'likes', 'q', 0.1, '', 'personal', '2025-01-01 00:00:00 +0000 UTC'),"
       "('c1', 'goal', 'Other', 'wants', 'w', 0.1, '', 'personal', '2025-01-01 00:00:00 +0000 "
       "UTC')");
  // Both tables were empty, so a1, a2 and a3 have rowids 1 to 3 in each and are paired as the
  // store's own writes pair them.
  Exec(Raw(),
       "INSERT INTO facts_fts (subject, predicate, object, fact_id) VALUES "
       "('User', 'wants', 'x', 'a1'), ('User', 'wants', 'y', 'a2'), ('User', 'wants', 'z', 'a3')");
  auto merged = store_->MergeDuplicates(ctx_);
  ASSERT_THAT(merged, IsOk());
  // Of the three facts for User and wants, a1 loses with 0.5 against 0.9, and a2 ties with a3 but
  // is a month older. The two others differ in subject or predicate and have no rival, even with a
  // confidence of 0.1.
  EXPECT_EQ(*merged, 2);
  std::vector<std::string> ids;
  for (const Fact& f : All()) ids.push_back(f.id);
  EXPECT_THAT(ids, ElementsAre("a3", "b1", "c1"));
  EXPECT_EQ(Count("SELECT group_concat(fact_id) FROM facts_fts"), "a3");
  EXPECT_EQ(*store_->MergeDuplicates(ctx_), 0);
}

// A stored row is never dropped unseen: the export fails naming it; searches
// answer with it as far as it reads and warn about the rest.
TEST_F(FactStoreTest, UnreadableRowsFailTheExportAndAreKeptBySearches) {
  Add(MakeFact("User", "likes", "tea"));
  Exec(Raw(),
       "INSERT INTO facts (id, category, subject, predicate, object, source, created_at) VALUES "
       "('nullsource', 'goal', 'User', 'a', 'tea', NULL, '2025-01-01 00:00:00'),"
       "('badtime', 'goal', 'User', 'b', 'tea', '', 'last tuesday')");
  ASSERT_EQ(Count("SELECT COUNT(*) FROM facts"), "3");
  auto exported = store_->ExportAll(ctx_);
  ASSERT_THAT(exported, Not(IsOk()));
  EXPECT_THAT(exported.error().message(), HasSubstr("fact \"nullsource\": unreadable row"));

  // Begins after the export, so the warnings checked below come from the entity read.
  base::log::ScopedCapture log;
  auto by_entity = store_->GetByEntity(ctx_, "User");
  ASSERT_THAT(by_entity, IsOk());
  std::map<std::string, const Fact*> read;
  // The map points into the vector of the result, which has to stay alive and unchanged while the
  // map is used.
  for (const Fact& f : *by_entity) read[f.id] = &f;
  ASSERT_EQ(read.size(), 3u);
  ASSERT_TRUE(read.contains("badtime") && read.contains("nullsource"));
  EXPECT_EQ(read["badtime"]->predicate, "b");
  EXPECT_FALSE(read["badtime"]->created_at.has_value());
  EXPECT_EQ(read["nullsource"]->source, "");
  EXPECT_THAT(log.text(), HasSubstr("fact \"badtime\": unreadable row: created_at: parse time"));
  // Columns are counted from 0 in the order of the schema, id being 0, which makes source column
  // 7.
  EXPECT_THAT(log.text(), HasSubstr("fact \"nullsource\": unreadable row: column 7 is NULL"));
  EXPECT_EQ(Search("").size(), 3u);

  // The export stops at the first bad row it meets; with that one gone it gets as far as the
  // second and names it.
  Exec(Raw(), "DELETE FROM facts WHERE id = 'nullsource'");
  exported = store_->ExportAll(ctx_);
  ASSERT_THAT(exported, Not(IsOk()));
  EXPECT_THAT(exported.error().message(),
              HasSubstr("fact \"badtime\": unreadable row: created_at: parse time"));
}

// The id of a damaged row is quoted byte for byte, whatever bytes it holds.
TEST_F(FactStoreTest, UnreadableRowWithAnIdThatIsNotUtf8IsNamedByItsBytes) {
  // The cast takes the bytes as they are: "id" and then 0xCC, which opens a two-byte UTF-8
  // sequence that never ends. The NULL source is what makes the row unreadable, and the message
  // shows the odd byte as the four characters \xcc.
  Exec(Raw(),
       "INSERT INTO facts (id, category, subject, predicate, object, source, created_at) VALUES "
       "(CAST(X'6964CC' AS TEXT), 'goal', 'User', 'a', 'tea', NULL, '2025-01-01 00:00:00')");
  auto exported = store_->ExportAll(ctx_);
  ASSERT_THAT(exported, Not(IsOk()));
  EXPECT_THAT(exported.error().message(), HasSubstr(R"(fact "id\xcc": unreadable row)"));
}

// A read that fails part-way fails whole: the rows before the failure are no
// answer, since they would pass for all there is.
TEST_F(FactStoreTest, AReadFailingPartWayFails) {
  // Rows of about 3000 bytes spread the facts over many pages, so damage to the last one leaves
  // earlier rows that a read could wrongly return as the full answer.
  const std::string big(3000, 'x');
  for (int i = 0; i < 40; ++i)
    Add(MakeFact("User", fmt::format("p{}", i), big + std::to_string(i)));
  ASSERT_EQ(All().size(), 40u);
  ASSERT_THAT(store_->Close(), IsOk());
  // The table's last leaf in key order, found through SQLite's page list.
  std::string page = Count(
      "SELECT pageno FROM dbstat WHERE name = 'facts' AND pagetype = 'leaf'"
      " ORDER BY path DESC LIMIT 1");
  // dbstat is an optional part of SQLite. Where it is not built in, the query yields an error text
  // and the test is skipped, since the page to damage cannot be found.
  if (page.starts_with("<error")) GTEST_SKIP() << "no dbstat table in this SQLite: " << page;
  const std::string page_size = Count("PRAGMA page_size");
  // Drops the test's own connection as well, so that no connection has the file open while its
  // bytes are overwritten.
  raw_.reset();
  {
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite numbers pages from 1, so page 5 of a file with pages of 4096 bytes begins at byte
    // 16384.
    file.seekp((std::stoll(page) - 1) * std::stoll(page_size));
    const std::string garbage(static_cast<size_t>(std::stoll(page_size)), '\xff');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    ASSERT_TRUE(file.good());
  }
  Open();
  auto exported = store_->ExportAll(ctx_);
  // The message is built only when the assertion fails, that is when the export succeeded, so
  // reading its size there is valid.
  ASSERT_THAT(exported, Not(IsOk()))
      << "an export that stopped at the damaged page returned " << exported->size() << " facts";
  EXPECT_THAT(exported.error().message(), HasSubstr("malformed"));
}

TEST_F(FactStoreTest, DeleteAllEmptiesBothTables) {
  Add(MakeFact("User", "likes", "tea"));
  Add(MakeFact("User", "uses", "a pen"));
  ASSERT_THAT(store_->DeleteAll(ctx_), IsOk());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM facts"), "0");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM facts_fts"), "0");
}

TEST_F(FactStoreTest, CancelledContextAndClosedStore) {
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  cancel();
  auto found = store_->Search(ctx, "tea", {});
  ASSERT_THAT(found, Not(IsOk()));
  EXPECT_TRUE(found.error().IsCanceled());
  EXPECT_THAT(store_->Add(ctx, MakeFact("User", "likes", "tea")), Not(IsOk()));
  // The cancelled context makes Search and Add fail, but Touch swallows its failure. The empty
  // list after it shows that the refused Add wrote nothing.
  EXPECT_THAT(store_->Touch(ctx, {"x"}), IsOk()) << "Touch never fails";
  EXPECT_THAT(All(), IsEmpty());

  ASSERT_THAT(store_->Close(), IsOk());
  // A second Close is allowed and succeeds; later operations get the closed error.
  ASSERT_THAT(store_->Close(), IsOk());
  auto closed = store_->ExportAll(ctx_);
  ASSERT_THAT(closed, Not(IsOk()));
  EXPECT_EQ(closed.error().message(), "sql: database is closed");
}

// Callers that never pause must not keep Close (or SetCrypto) waiting: new
// operations are stopped first, then the running ones are waited for. Every
// caller ends on the closed error and on nothing else.
TEST_F(FactStoreTest, CloseAndSetCryptoAreNotStarvedByBusyCallers) {
  constexpr int kThreads = 6;
  std::atomic<int> started{0};
  std::atomic<int> wrong_errors{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      bool counted = false;
      // The loop has no end of its own: a thread leaves when an operation fails, and any message
      // but the closed one is counted. The thread number and the round make each predicate new, so
      // every Add inserts a row.
      for (int i = 0;; ++i) {
        base::Status added =
            store_->Add(ctx_, MakeFact("User", fmt::format("p{}-{}", t, i), "tea"));
        base::Status status = added;
        if (added.has_value()) {
          auto found = store_->Search(ctx_, "tea", {.top_k = 3});
          if (!found.has_value()) status = base::Fail(found.error());
        }
        if (!status.has_value()) {
          if (status.error().message() != "sql: database is closed") ++wrong_errors;
          return;
        }
        // A thread reports once, after its first full round, so the main thread begins to switch
        // the cipher when all six are known to be busy.
        if (!counted) {
          counted = true;
          ++started;
        }
      }
    });
  }
  while (started.load() < kThreads) std::this_thread::yield();
  auto crypto = NewCrypto("memory secret");
  ASSERT_THAT(crypto, IsOk());
  // Sets the cipher, removes it and sets it again while the callers run, so rows are written and
  // searched in both forms.
  for (int i = 0; i < 3; ++i) store_->SetCrypto(i % 2 == 0 ? *crypto : nullptr);
  ASSERT_THAT(store_->Close(), IsOk());
  // Comes back only because Close has made every thread's next operation fail.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong_errors.load(), 0);
  auto closed = store_->Add(ctx_, MakeFact("User", "late", "tea"));
  ASSERT_THAT(closed, Not(IsOk()));
  EXPECT_EQ(closed.error().message(), "sql: database is closed");
}

TEST_F(FactStoreTest, SharedByManyThreadsAndASecondConnection) {
  auto second = NewFactStore(path_);
  ASSERT_THAT(second, IsOk());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // Threads 2 and 5 work on the second store and the other four share the first, so the test
    // covers both the lock inside one store and SQLite's locks between two connections. An error
    // about a busy file would count as a failure.
    FactStore* store = t % 3 == 2 ? second->get() : store_.get();
    // The store pointer and the thread number are copied because both end with this turn of the
    // loop, while the thread runs on.
    threads.emplace_back([&, store, t] {
      for (int i = 0; i < 10; ++i) {
        Fact f = MakeFact("User", fmt::format("p{}-{}", t, i), fmt::format("word{} tea", i));
        if (!store->Add(ctx_, f)) ++failures;
        auto found = store->Search(ctx_, "tea", {.top_k = 5});
        if (!found) ++failures;
        std::vector<std::string> ids;
        if (found) {
          for (const Fact& hit : *found) ids.push_back(hit.id);
        }
        if (!store->Touch(ctx_, ids).has_value()) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Six threads with ten facts each, all of different pairs: none may be lost or merged, and each
  // must have its full-text row.
  EXPECT_EQ(All().size(), 60u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM facts_fts"), "60");
}

TEST(FactJsonTest, KeysTimesAndRoundTrip) {
  Fact f = MakeFact("User", "prefers", "worked examples <first>");
  f.id = "0195";
  f.tier = "task";
  f.confidence = 0.7;
  f.privacy = "personal";
  f.created_at = testing::TestEpoch();
  f.updated_at = testing::TestEpoch();
  f.access_count = 2;
  EXPECT_EQ(base::json::Write(FactToJson(f)),
            R"({"id":"0195","category":"preference","tier":"task","subject":"User",)"
            R"("predicate":"prefers","object":"worked examples \u003cfirst\u003e",)"
            R"("confidence":0.7,"source":"","privacy":"personal",)"
            R"("created_at":"2025-03-04T05:06:07.25Z","updated_at":"2025-03-04T05:06:07.25Z",)"
            R"("access_count":2,"last_access":"0001-01-01T00:00:00Z"})");
  f.expires_at = testing::TestEpoch() + std::chrono::hours(72);
  auto back = FactFromJson(FactToJson(f));
  ASSERT_THAT(back, IsOk());
  // Equality covers every field that was set and also last_access: the year 1 text must read back
  // as no time at all.
  EXPECT_EQ(*back, f);

  FactChange change{.action = "UPDATE", .fact = f, .reason = "refined"};
  auto change_back = FactChangeFromJson(FactChangeToJson(change));
  ASSERT_THAT(change_back, IsOk());
  EXPECT_EQ(change_back->action, "UPDATE");
  EXPECT_EQ(change_back->fact, f);
  EXPECT_EQ(change_back->reason, "refined");
}

TEST(FactJsonTest, WrongTypesFail) {
  auto parsed = base::json::Value::MakeObject({{"subject", 5}});
  auto fact = FactFromJson(parsed);
  ASSERT_THAT(fact, Not(IsOk()));
  EXPECT_EQ(fact.error().message(),
            "json: cannot unmarshal number into field \"subject\" of type string");
  // Text that is not a time fails just as a wrong type does, and so does a value that is not an
  // object.
  EXPECT_FALSE(FactFromJson(base::json::Value::MakeObject({{"created_at", "soon"}})));
  EXPECT_FALSE(FactFromJson(base::json::Value("text")));
  // What is tolerated: a key in another case, null for a text field and an unknown key.
  auto tolerant = FactFromJson(
      base::json::Value::MakeObject({{"Subject", "User"}, {"object", nullptr}, {"unknown", true}}));
  ASSERT_THAT(tolerant, IsOk());
  EXPECT_EQ(tolerant->subject, "User");
}

}  // namespace
}  // namespace desktop::memory
