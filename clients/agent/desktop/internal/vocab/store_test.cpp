#include "clients/agent/desktop/internal/vocab/store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/fs/utf8_path.h"
#include "base/json/writer.h"
#include "base/sqlite/database.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/vocab/store_test_util.h"

namespace desktop::vocab {
namespace {

using ::base::testing::IsOk;
using testing::At;
using ::testing::Not;
using testing::StoreTest;
using testing::TempDir;

std::vector<Word> Words(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  std::vector<Word> out;
  for (const auto& [w, m] : pairs) out.push_back(Word{.word = w, .meaning = m});
  return out;
}

std::vector<Word> Numbered(int n, const std::string& prefix = "w") {
  std::vector<Word> out;
  for (int i = 0; i < n; ++i)
    out.push_back(Word{.word = prefix + std::to_string(i), .meaning = "m"});
  return out;
}

TEST_F(StoreTest, BuildMergesSpellingsOfOneWord) {
  auto r = store_->Build(
      " Cells ", 0, 0, "", "",
      Words({{"Cell  wall", "rigid layer"}, {"cell wall", "other"}, {"CELL WALL", "third"}}));
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(base::json::Write(ToJSON(*r)),
            R"({"setId":1,"title":"Cells","added":1,"kept":0,"total":1})");
  EXPECT_EQ(Text("SELECT word || '|' || word_key || '|' || meaning FROM vocab_item"),
            "Cell wall|cell wall|rigid layer");
  EXPECT_EQ(Text("SELECT lang FROM vocab_set WHERE id = 1"), "en");
}

TEST_F(StoreTest, BuildReusesTheChapterSetAndFillsOnlyEmptyFields) {
  auto first = store_->Build("Ch 7", 3, 7, "en", "p. 1", Words({{"osmosis", "water moving"}}));
  ASSERT_THAT(first, IsOk());
  std::vector<Word> again = {
      Word{.word = "Osmosis", .meaning = "new meaning", .example = " Water moves. "},
      Word{.word = "lysis", .meaning = "bursting"}};
  auto second = store_->Build("Other title", 3, 7, "zh", "p. 2", again);
  ASSERT_THAT(second, IsOk());
  EXPECT_EQ(second->set_id, first->set_id);
  EXPECT_EQ(second->title, "Other title");
  EXPECT_EQ(second->added, 1);
  EXPECT_EQ(second->kept, 1);
  EXPECT_EQ(second->total, 2);
  EXPECT_EQ(Text("SELECT word || '|' || meaning || '|' || example || '|' || ord FROM vocab_item "
                 "WHERE word_key = 'osmosis'"),
            "osmosis|water moving|Water moves.|0");
  // The found set takes the new language and keeps its title and source.
  EXPECT_EQ(Text("SELECT title || '|' || lang || '|' || source_ref FROM vocab_set"),
            "Ch 7|zh|p. 1");

  auto other_syllabus = store_->Build("Ch 7", 4, 7, "", "", Words({{"a", "b"}}));
  ASSERT_THAT(other_syllabus, IsOk());
  EXPECT_NE(other_syllabus->set_id, first->set_id);
}

TEST_F(StoreTest, BuildWithoutChapterFindsTheSetByTitle) {
  auto plain = store_->Build("Glossary", 0, 0, "zh", "", Words({{"a", "b"}}));
  auto same = store_->Build("Glossary", 0, 0, "", "", Words({{"c", "d"}}));
  auto chaptered = store_->Build("Glossary", 0, 5, "", "", Words({{"e", "f"}}));
  ASSERT_TRUE(plain.has_value() && same.has_value() && chaptered.has_value());
  EXPECT_EQ(same->set_id, plain->set_id);
  EXPECT_EQ(same->total, 2);
  EXPECT_NE(chaptered->set_id, plain->set_id);
  EXPECT_EQ(Text("SELECT lang FROM vocab_set WHERE id = ?", int64_t(plain->set_id)), "en");
}

TEST_F(StoreTest, BuildRefusesBadInputBeforeTouchingAnything) {
  std::vector<Word> bad_meaning = Numbered(130);
  bad_meaning[5].meaning = " \t";
  struct Case {
    const char* name;
    std::string title;
    uint64_t syllabus = 0;
    uint64_t chapter = 0;
    std::vector<Word> words;
    std::string error;
  };
  const Case cases[] = {
      {"blank title", " ", 0, 0, Numbered(1), "title is required"},
      {"empty meaning fails before the count", "T", 0, 0, bad_meaning,
       R"(every word needs a word and a meaning (got "w5" / " \t"))"},
      {"empty word", "T", 0, 0, Words({{"", "x"}}),
       R"(every word needs a word and a meaning (got "" / "x"))"},
      {"no words", "T", 0, 0, {}, "words is empty"},
      {"121 words", "T", 0, 0, Numbered(121),
       "too many words in one call (121 > 120) — split the chapter into batches"},
      {"syllabus id beyond SQLite", "T", uint64_t(1) << 63, 0, Numbered(1),
       "syllabusId 9223372036854775808 is out of range (at most 9223372036854775807)"},
      {"chapter id beyond SQLite", "T", 0, ~uint64_t{0}, Numbered(1),
       "chapterId 18446744073709551615 is out of range (at most 9223372036854775807)"},
  };
  for (const Case& c : cases) {
    auto r = store_->Build(c.title, c.syllabus, c.chapter, "", "", c.words);
    ASSERT_THAT(r, Not(IsOk())) << c.name;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
  }
  EXPECT_EQ(Int("SELECT COUNT(*) FROM vocab_set"), 0);
}

TEST_F(StoreTest, BuildCountsDistinctKeysAgainstTheLimit) {
  std::vector<Word> words = Numbered(120);
  for (int i = 0; i < 10; ++i)
    words.push_back(Word{.word = "W" + std::to_string(i), .meaning = "x"});
  auto r = store_->Build("T", 0, 0, "", "", words);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->added, 120);
  EXPECT_EQ(r->total, 120);
}

TEST_F(StoreTest, DrawDealsDueThenNewThenTheRest) {
  const uint64_t set = BuildWords(5);
  // w0 due yesterday, w1 due last week, w2 and w3 never graded, w4 due tomorrow.
  Exec(R"sql(
    INSERT INTO vocab_state (item_id, stability, next_review, last_check, total, correct)
    VALUES (1, 2, '2025-02-28T08:00:00Z', '2025-02-26T08:00:00Z', 1, 1),
           (2, 2, '2025-02-22T08:00:00Z', '2025-02-20T08:00:00Z', 1, 1),
           (5, 2, '2025-03-02T08:00:00Z', '2025-02-28T08:00:00Z', 1, 1);
    INSERT INTO vocab_state (item_id, seen) VALUES (4, 1);
  )sql");
  auto d = store_->Draw(set, 0);
  ASSERT_THAT(d, IsOk());
  std::vector<std::string> order;
  for (const Card& c : d->cards) order.push_back(c.word);
  EXPECT_EQ(order, (std::vector<std::string>{"w1", "w0", "w2", "w3", "w4"}));
  EXPECT_EQ(d->total, 5);
  EXPECT_EQ(d->due_count, 2);
  EXPECT_EQ(d->new_count, 2);
  EXPECT_TRUE(d->cards[0].is_due);
  EXPECT_FALSE(d->cards[4].is_due);
  EXPECT_FALSE(d->cards[2].state.has_value()) << "never dealt: no state";
  ASSERT_TRUE(d->cards[3].state.has_value()) << "dealt once: a state";
  EXPECT_TRUE(d->cards[3].is_new);
  EXPECT_EQ(base::json::Write(ToJSON(d->cards[3])),
            R"({"itemId":4,"word":"w3","meaning":"m3","isNew":true,"isDue":false,"state":)"
            R"({"stability":0,"difficulty":5,"correct":0,"total":0,"streakOk":0,)"
            R"("streakBad":0,"lapses":0,"seen":1}})");
}

TEST_F(StoreTest, DrawLimits) {
  const uint64_t big = BuildWords(50, "big");
  const uint64_t small = BuildWords(5, "small");
  struct Case {
    uint64_t set;
    int64_t limit;
    size_t cards;
  };
  for (const Case& c : {Case{big, 0, 12}, Case{big, -3, 12}, Case{big, 100, 40}, Case{big, 5, 5},
                        Case{small, 12, 5}}) {
    auto d = store_->Draw(c.set, c.limit);
    ASSERT_THAT(d, IsOk());
    EXPECT_EQ(d->cards.size(), c.cards) << "limit " << c.limit;
  }
}

TEST_F(StoreTest, DrawOfAMissingSet) {
  struct Case {
    uint64_t set;
    const char* error;
  };
  for (const Case& c :
       {Case{0, "setId is required"}, Case{9, "vocabulary set 9 does not exist on this machine"},
        Case{~uint64_t{0}, "vocabulary set 18446744073709551615 does not exist on this machine"}}) {
    auto d = store_->Draw(c.set, 0);
    ASSERT_THAT(d, Not(IsOk()));
    EXPECT_EQ(d.error().message(), c.error);
  }
}

TEST_F(StoreTest, TouchSeenCountsEachShowingAndKeepsTheFirstTime) {
  BuildWords(2);
  ASSERT_THAT(store_->TouchSeen({1}), IsOk());
  Advance(std::chrono::hours(1));
  ASSERT_THAT(store_->TouchSeen({1, 2}), IsOk());
  EXPECT_EQ(Int("SELECT seen FROM vocab_state WHERE item_id = 1"), 2);
  EXPECT_EQ(Text("SELECT first_seen FROM vocab_state WHERE item_id = 1"), "2025-03-01T08:00:00Z");
  EXPECT_EQ(Text("SELECT first_seen FROM vocab_state WHERE item_id = 2"), "2025-03-01T09:00:00Z");
  EXPECT_EQ(Int("SELECT difficulty FROM vocab_state WHERE item_id = 2"), 5);
  EXPECT_THAT(store_->TouchSeen({}), IsOk());
}

TEST_F(StoreTest, TouchSeenOfAnUnknownItemChangesNothing) {
  BuildWords(1);
  auto r = store_->TouchSeen({1, 99});
  ASSERT_THAT(r, Not(IsOk()));
  EXPECT_EQ(r.error().message().rfind("vocabulary store: seen 99: ", 0), 0u) << r.error().message();
  EXPECT_EQ(Int("SELECT COUNT(*) FROM vocab_state"), 0);
}

TEST_F(StoreTest, ClosedStoreRefusesWork) {
  ASSERT_THAT(store_->Close(), IsOk());
  EXPECT_THAT(store_->Draw(1, 0), Not(IsOk()));
  EXPECT_THAT(store_->Close(), IsOk());
}

TEST(StoreUpgradeTest, AnOlderFileGainsTheRecordIdColumn) {
  TempDir dir;
  const auto file = dir.path() / "vocab.db";
  {
    auto older = base::sqlite::Database::Open(file);
    ASSERT_THAT(older, IsOk());
    ASSERT_THAT(
        (*older)->Lock()->Exec(
            "CREATE TABLE vocab_set (id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "syllabus_id INTEGER NOT NULL DEFAULT 0, chapter_id INTEGER NOT NULL DEFAULT 0, "
            "title TEXT NOT NULL, lang TEXT NOT NULL DEFAULT 'en', "
            "source_ref TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL);"
            "CREATE TABLE vocab_check (id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "set_id INTEGER NOT NULL REFERENCES vocab_set(id) ON DELETE CASCADE, "
            "mode TEXT NOT NULL, questions TEXT NOT NULL, answers TEXT NOT NULL DEFAULT '', "
            "verdicts TEXT NOT NULL DEFAULT '', item_count INTEGER NOT NULL DEFAULT 0, "
            "correct INTEGER NOT NULL DEFAULT 0, score INTEGER NOT NULL DEFAULT 0, "
            "max_score INTEGER NOT NULL DEFAULT 0, seconds INTEGER NOT NULL DEFAULT 0, "
            "status TEXT NOT NULL DEFAULT 'open', created_at TEXT NOT NULL);"
            "INSERT INTO vocab_set (title, created_at) VALUES ('old', '2024-01-01T00:00:00Z');"
            "INSERT INTO vocab_check (set_id, mode, questions, status, created_at) "
            "VALUES (1, 'spell', '[]', 'submitted', '2024-01-01T00:00:00Z');"),
        IsOk());
  }

  auto store = Store::Open(file);
  ASSERT_THAT(store, IsOk());
  auto status = (*store)->ReportedRecord(1);
  ASSERT_THAT(status, IsOk());
  EXPECT_EQ(status->record_id, 0u);
  EXPECT_FALSE(status->reported);
  // Opening again finds the column and adds nothing.
  ASSERT_THAT((*store)->Close(), IsOk());
  EXPECT_THAT(Store::Open(file), IsOk());
}

// The data folder where Windows users meet trouble: below a profile named
// beyond ASCII and past the old 260-character limit, with the file held open
// by a second store (another process of the program) while the first writes.
TEST(StoreOpenTest, OpensBelowFoldersWindowsUsersHave) {
  TempDir dir;
  struct Case {
    const char* name;
    std::filesystem::path file;
  };
  const Case cases[] = {
      {"plain", dir.path() / "plain" / "vocab.db"},
      {"beyond ASCII", dir.path() / base::fs::PathFromUtf8("学生 Ünïcode") / "vocab.db"},
      {"past 260 characters", dir.path() / base::fs::PathFromUtf8(std::string(120, 'a')) /
                                  base::fs::PathFromUtf8(std::string(120, 'b')) / "vocab.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = Store::Open(c.file);
    ASSERT_THAT(first, IsOk());
    auto second = Store::Open(c.file);
    ASSERT_THAT(second, IsOk());
    auto built = (*first)->Build("Cells", 0, 0, "", "", Words({{"naïve", "天真"}}));
    ASSERT_THAT(built, IsOk());
    auto more = (*second)->Build("Cells", 0, 0, "", "", Words({{"osmosis", "渗透"}}));
    ASSERT_THAT(more, IsOk());
    EXPECT_EQ(more->set_id, built->set_id);
    EXPECT_EQ(more->total, 2);
    ASSERT_THAT((*first)->Close(), IsOk());
    ASSERT_THAT((*second)->Close(), IsOk());
    auto reopened = Store::Open(c.file);
    ASSERT_THAT(reopened, IsOk());
    auto again = (*reopened)->Build("Cells", 0, 0, "", "", Words({{"Naïve", "x"}}));
    ASSERT_THAT(again, IsOk());
    EXPECT_EQ(again->total, 2) << "the word was kept under the other store's handle";
  }
}

TEST(StoreOpenTest, FailsWithTheStoreContext) {
  TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  auto store = Store::Open(dir.path() / "file" / "vocab.db");
  ASSERT_THAT(store, Not(IsOk()));
  EXPECT_EQ(store.error().message().rfind("vocabulary store: mkdir: ", 0), 0u)
      << store.error().message();
}

TEST(DefaultStoreTest, OpensOnceRetriesAfterAFailureAndReopensAfterClose) {
  TempDir dir;
  bool fail = true;
  SetDefaultDataDir([&]() -> base::Result<std::filesystem::path> {
    if (fail) return base::Fail("no home");
    return dir.path();
  });
  auto failed = Default();
  ASSERT_THAT(failed, Not(IsOk()));
  EXPECT_EQ(failed.error().message(), "vocabulary store: data dir: no home");

  fail = false;
  auto first = Default();
  ASSERT_THAT(first, IsOk());
  auto again = Default();
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(first->get(), again->get());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "vocab.db"));

  ASSERT_THAT(CloseDefault(), IsOk());
  EXPECT_THAT((*first)->Draw(1, 0), Not(IsOk())) << "the closed store is done";
  EXPECT_THAT(CloseDefault(), IsOk());
  auto reopened = Default();
  ASSERT_THAT(reopened, IsOk());
  EXPECT_NE(reopened->get(), first->get());
  ASSERT_THAT(CloseDefault(), IsOk());
  SetDefaultDataDir(nullptr);
}

}  // namespace
}  // namespace desktop::vocab
