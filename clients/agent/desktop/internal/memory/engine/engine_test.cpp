#include "clients/agent/desktop/internal/memory/engine/engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/fs/remove_all.h"
#include "base/fs/utf8_path.h"
#include "base/json/reader.h"
#include "base/testing/damaged_file.h"
#include "base/testing/result_matchers.h"
#include "base/testing/scoped_env.h"
#include "clients/agent/desktop/internal/memory/store_test_util.h"

namespace desktop::memory {
namespace {

using ::base::testing::IsOk;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::QueryText;
using ::testing::StartsWith;

Fact MakeFact(std::string category, std::string subject, std::string predicate,
              std::string object) {
  Fact f;
  f.category = std::move(category);
  f.subject = std::move(subject);
  f.predicate = std::move(predicate);
  f.object = std::move(object);
  f.confidence = 0.9;
  f.privacy = "personal";
  return f;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }

  void Open() {
    EngineOptions options;
    options.store.now = clock_.AsClock();
    auto engine = NewEngineAt(dir(), options);
    ASSERT_THAT(engine, IsOk());
    engine_ = std::move(*engine);
  }

  std::filesystem::path dir() const { return folder_.path() / "memory"; }

  void Apply(std::vector<Fact> facts) {
    std::vector<FactChange> changes;
    for (Fact& f : facts) changes.push_back(FactChange{"ADD", std::move(f), ""});
    auto stores = engine_->LockStores();
    auto s = stores.facts()->Apply(ctx_, changes);
    ASSERT_THAT(s, IsOk());
  }

  void Record(Episode e) {
    auto stores = engine_->LockStores();
    auto s = stores.episodes()->Record(ctx_, e);
    ASSERT_THAT(s, IsOk());
  }

  void Save(Procedure p) {
    auto stores = engine_->LockStores();
    auto s = stores.procedures()->Save(ctx_, p);
    ASSERT_THAT(s, IsOk());
  }

  std::vector<Fact> AllFacts() {
    auto stores = engine_->LockStores();
    auto all = stores.facts()->ExportAll(ctx_);
    EXPECT_THAT(all, IsOk());
    return all ? *all : std::vector<Fact>{};
  }

  std::string Raw(std::string_view file, base::sqlite::Sql sql) {
    auto db = testing::OpenRaw(dir() / base::fs::PathFromUtf8(file));
    return db ? QueryText(*db, sql) : "<no db>";
  }

  testing::TempFolder folder_;
  testing::FakeClock clock_;
  base::Context ctx_;
  std::shared_ptr<Engine> engine_;
};

TEST_F(EngineTest, OpensTheThreeFilesInItsFolder) {
  for (const char* name : {"facts.db", "episodes.db", "procedures.db"}) {
    EXPECT_TRUE(std::filesystem::exists(dir() / base::fs::PathFromUtf8(name))) << name;
  }
  EXPECT_EQ(engine_->base(), dir());
}

TEST_F(EngineTest, OpeningPurgesExpiredMemories) {
  Fact f = MakeFact("goal", "User", "wants", "old");
  f.expires_at = clock_.Now() + std::chrono::hours(1);
  Apply({f});
  ASSERT_THAT(engine_->Close(), IsOk());
  clock_.Advance(std::chrono::hours(2));
  Open();
  EXPECT_EQ(Raw("facts.db", "SELECT count(*) FROM facts"), "0");
}

// Opening mends a file without its marks in one transaction with the mark:
// a pass stopped part-way (here a trigger refuses the full-text rows it
// writes) leaves no mark, so the next opening runs it again.
TEST_F(EngineTest, AnOpeningPassStoppedPartWayLeavesNoMark) {
  struct Case {
    const char* file;
    base::sqlite::Sql unindex;
    base::sqlite::Sql refuse;
    base::sqlite::Sql indexed;
  };
  const Case cases[] = {
      {"facts.db", "DELETE FROM facts_fts",
       "CREATE TRIGGER refuse BEFORE INSERT ON facts_fts_content BEGIN"
       " SELECT RAISE(ABORT, 'refused'); END",
       "SELECT COUNT(*) FROM facts_fts"},
      {"episodes.db", "DELETE FROM episodes_fts",
       "CREATE TRIGGER refuse BEFORE INSERT ON episodes_fts_content BEGIN"
       " SELECT RAISE(ABORT, 'refused'); END",
       "SELECT COUNT(*) FROM episodes_fts"},
  };
  Apply({MakeFact("goal", "User", "wants", "to pass the exam")});
  Record(Episode{.session_id = "s1",
                 .title = "Exam",
                 .event_type = "conversation",
                 .content = "revised the cell cycle"});
  ASSERT_THAT(engine_->Close(), IsOk());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto raw = testing::OpenRaw(dir() / base::fs::PathFromUtf8(c.file));
    ASSERT_NE(raw, nullptr);
    testing::Exec(*raw, c.unindex);
    testing::ForgetMarks(*raw);
    testing::Exec(*raw, c.refuse);
  }
  Open();
  ASSERT_THAT(engine_->Close(), IsOk());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Raw(c.file, "SELECT COUNT(*) FROM store_marks WHERE name = 'mended'"), "0");
    EXPECT_EQ(Raw(c.file, c.indexed), "0");
    auto raw = testing::OpenRaw(dir() / base::fs::PathFromUtf8(c.file));
    ASSERT_NE(raw, nullptr);
    testing::Exec(*raw, "DROP TRIGGER refuse");
  }
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Raw(c.file, "SELECT COUNT(*) FROM store_marks WHERE name = 'mended'"), "1");
    EXPECT_EQ(Raw(c.file, c.indexed), "1");
  }
}

TEST_F(EngineTest, IdentityPackHoldsOnlyIdentityFactsAndCountsAccess) {
  Apply({MakeFact("user_profile", "User", "name", "Mia chemistry"),
         MakeFact("preference", "User", "likes", "chemistry")});
  Record(Episode{.title = "chemistry test", .content = "chemistry", .privacy = "personal"});
  Save(Procedure{.name = "chemistry drill", .description = "chemistry"});

  auto pack = engine_->BuildIdentityContext(ctx_, "chemistry", 0);
  ASSERT_THAT(pack, IsOk());
  ASSERT_EQ(pack->facts.size(), 1u);
  EXPECT_EQ(pack->facts[0].tier, "identity");
  EXPECT_THAT(pack->episodes, IsEmpty());
  EXPECT_THAT(pack->procedures, IsEmpty());
  EXPECT_EQ(pack->user_prefix, "## Relevant Facts\n- [user_profile] User name Mia chemistry\n\n");
  EXPECT_EQ(Raw("facts.db", "SELECT access_count FROM facts WHERE tier = 'identity'"), "1");
  EXPECT_EQ(Raw("facts.db", "SELECT access_count FROM facts WHERE tier = 'task'"), "0");

  auto forwarded = engine_->BuildContext(ctx_, "chemistry", 0);
  ASSERT_THAT(forwarded, IsOk());
  EXPECT_EQ(forwarded->user_prefix, pack->user_prefix);
}

TEST_F(EngineTest, TaskPackHoldsNoIdentityFacts) {
  Apply({MakeFact("user_profile", "User", "name", "chemistry Mia"),
         MakeFact("preference", "User", "likes", "chemistry")});
  Record(Episode{.title = "chemistry test", .content = "chemistry", .privacy = "personal"});
  Save(Procedure{.name = "chemistry drill", .description = "chemistry drill"});

  auto pack = engine_->BuildTaskContext(ctx_, "chemistry", 0);
  ASSERT_THAT(pack, IsOk());
  ASSERT_EQ(pack->facts.size(), 1u);
  EXPECT_EQ(pack->facts[0].object, "chemistry");
  ASSERT_EQ(pack->episodes.size(), 1u);
  ASSERT_EQ(pack->procedures.size(), 1u);
  EXPECT_EQ(Raw("episodes.db", "SELECT access_count FROM episodes"), "1");
  EXPECT_THAT(pack->user_prefix, HasSubstr("## Reusable Workflows\n- chemistry drill"));
}

TEST_F(EngineTest, DefaultBudgets) {
  // Six long facts of each tier render to more than either default budget.
  std::vector<Fact> facts;
  for (int i = 0; i < 6; ++i) {
    facts.push_back(MakeFact("user_profile", "User", "p" + std::to_string(i),
                             "identity " + std::string(400, 'a' + i)));
    facts.push_back(
        MakeFact("goal", "User", "g" + std::to_string(i), "task " + std::string(400, 'a' + i)));
  }
  Apply(facts);
  auto identity = engine_->BuildIdentityContext(ctx_, "identity", 0);
  ASSERT_THAT(identity, IsOk());
  EXPECT_EQ(identity->user_prefix.size(), 1200u + kTruncatedMarker.size());
  auto task = engine_->BuildTaskContext(ctx_, "task", -1);
  ASSERT_THAT(task, IsOk());
  EXPECT_EQ(task->user_prefix.size(), 2000u + kTruncatedMarker.size());
}

TEST_F(EngineTest, NothingFoundGivesAnEmptyPack) {
  auto pack = engine_->BuildIdentityContext(ctx_, "anything", 2000);
  ASSERT_THAT(pack, IsOk());
  EXPECT_TRUE(pack->Empty());
  EXPECT_EQ(pack->user_prefix, "");
}

TEST_F(EngineTest, NoteWithOptions) {
  ASSERT_THAT(engine_->NoteWithOptions(ctx_, "goal", "User", "wants to learn", "calculus", "src",
                                       {.privacy = "", .expires_in_days = 3}),
              IsOk());
  ASSERT_THAT(engine_->Note(ctx_, "preference", "User", "likes", "tea", "src2"), IsOk());
  std::vector<Fact> all = AllFacts();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].privacy, "personal");
  EXPECT_EQ(all[0].confidence, 0.9);
  EXPECT_EQ(all[0].tier, "task");
  EXPECT_EQ(all[0].source, "src");
  EXPECT_EQ(all[0].expires_at, AddDays(clock_.Now(), 3));
  EXPECT_EQ(all[1].expires_at, std::nullopt);

  clock_.Advance(std::chrono::hours(24 * 3) + std::chrono::seconds(1));
  std::vector<Fact> later = AllFacts();
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].object, "tea");
}

TEST_F(EngineTest, EmptySecretKeepsTheEarlierCipher) {
  EXPECT_EQ(engine_->SetCryptoKey("").error().message(), "memory encryption secret is empty");
  ASSERT_THAT(engine_->Note(ctx_, "preference", "User", "likes", "plain tea", "s"), IsOk());
  ASSERT_THAT(engine_->SetCryptoKey("first secret"), IsOk());
  EXPECT_THAT(engine_->SetCryptoKey(""), Not(IsOk()));
  ASSERT_THAT(engine_->Note(ctx_, "preference", "User", "drinks", "green tea", "s"), IsOk());

  EXPECT_EQ(Raw("facts.db", "SELECT object FROM facts WHERE predicate = 'likes'"), "plain tea");
  EXPECT_THAT(Raw("facts.db", "SELECT object FROM facts WHERE predicate = 'drinks'"),
              StartsWith("enc:"));
  std::vector<Fact> all = AllFacts();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].object, "green tea");
}

TEST_F(EngineTest, EmptyExportWritesNulls) {
  auto json = engine_->ExportJSON(ctx_);
  ASSERT_THAT(json, IsOk());
  EXPECT_EQ(*json,
            "{\n  \"exported_at\": \"2025-03-04T05:06:07.25Z\",\n  \"facts\": null,\n"
            "  \"episodes\": null,\n  \"procedures\": null\n}");
}

TEST_F(EngineTest, ExportDecryptsAndKeepsFieldOrder) {
  ASSERT_THAT(engine_->SetCryptoKey("secret"), IsOk());
  ASSERT_THAT(engine_->Note(ctx_, "preference", "User", "likes", "<tea> & cake", "s"), IsOk());
  auto exported = engine_->Export(ctx_);
  ASSERT_THAT(exported, IsOk());
  ASSERT_TRUE(exported->facts.has_value());
  EXPECT_EQ((*exported->facts)[0].object, "<tea> & cake");
  EXPECT_FALSE(exported->episodes.has_value());
  auto json = engine_->ExportJSON(ctx_);
  ASSERT_THAT(json, IsOk());
  EXPECT_THAT(*json, HasSubstr("\"object\": \"\\u003ctea\\u003e \\u0026 cake\""));
  auto parsed = base::json::Parse(*json);
  ASSERT_THAT(parsed, IsOk());
  EXPECT_EQ(parsed->AsObject().members()[0].first, "exported_at");
}

TEST_F(EngineTest, FailedFactPurgeReportsZeroAndLeavesEpisodes) {
  Record(Episode{.title = "old",
                 .content = "x",
                 .privacy = "personal",
                 .expires_at = clock_.Now() - std::chrono::hours(1)});
  {
    auto raw = testing::OpenRaw(dir() / "facts.db");
    testing::Exec(*raw, "DROP TABLE facts");
  }
  PurgeResult r = engine_->PurgeExpired(ctx_);
  ASSERT_THAT(r.status, Not(IsOk()));
  EXPECT_THAT(r.status.error().message(), StartsWith("purge facts: "));
  EXPECT_EQ(r.facts_purged, 0);
  EXPECT_EQ(r.episodes_purged, 0);
  EXPECT_EQ(Raw("episodes.db", "SELECT count(*) FROM episodes"), "1");
}

TEST_F(EngineTest, PurgeCountsBoth) {
  Fact f = MakeFact("goal", "User", "wants", "x");
  f.expires_at = clock_.Now() - std::chrono::seconds(1);
  Apply({f});
  Record(Episode{.title = "old",
                 .content = "x",
                 .privacy = "personal",
                 .expires_at = clock_.Now() - std::chrono::hours(1)});
  PurgeResult r = engine_->PurgeExpired(ctx_);
  ASSERT_THAT(r.status, IsOk());
  EXPECT_EQ(r.facts_purged, 1);
  EXPECT_EQ(r.episodes_purged, 1);
}

TEST_F(EngineTest, ResetWithMissingFilesLeavesEmptyKeyedStores) {
  ASSERT_THAT(engine_->SetCryptoKey("secret"), IsOk());
  ASSERT_THAT(engine_->Note(ctx_, "preference", "User", "likes", "tea", "s"), IsOk());
  Record(Episode{.title = "t", .content = "c", .privacy = "personal"});
  // Closing removes the write-ahead companions: six of the nine files are missing.
  ASSERT_THAT(engine_->Close(), IsOk());
  std::filesystem::remove(dir() / "procedures.db");

  ASSERT_THAT(engine_->Reset(ctx_), IsOk());
  EXPECT_THAT(AllFacts(), IsEmpty());
  auto exported = engine_->Export(ctx_);
  ASSERT_THAT(exported, IsOk());
  EXPECT_FALSE(exported->facts || exported->episodes || exported->procedures);

  ASSERT_THAT(engine_->Note(ctx_, "preference", "User", "likes", "coffee", "s"), IsOk());
  EXPECT_THAT(Raw("facts.db", "SELECT object FROM facts"), StartsWith("enc:"));
}

TEST_F(EngineTest, ResetFailsNamingAFileThatStays) {
  ASSERT_THAT(engine_->Note(ctx_, "preference", "User", "likes", "tea", "s"), IsOk());
  ASSERT_THAT(engine_->Close(), IsOk());
  // A non-empty folder under a database file's name cannot be removed.
  std::filesystem::create_directories(dir() / "episodes.db-wal" / "keep");

  auto s = engine_->Reset(ctx_);
  ASSERT_THAT(s, Not(IsOk()));
  EXPECT_THAT(s.error().message(), HasSubstr("episodes.db-wal"));
  // The engine is left without stores until a later reset succeeds.
  EXPECT_EQ(engine_->Note(ctx_, "a", "b", "c", "d", "e").error().message(),
            "fact store not initialized");
  auto pack = engine_->BuildTaskContext(ctx_, "tea", 0);
  ASSERT_THAT(pack, IsOk());
  EXPECT_TRUE(pack->Empty());

  ASSERT_TRUE(base::fs::RemoveAll(dir() / "episodes.db-wal").has_value());
  ASSERT_THAT(engine_->Reset(ctx_), IsOk());
  ASSERT_THAT(engine_->Note(ctx_, "preference", "User", "likes", "tea", "s"), IsOk());
}

TEST_F(EngineTest, ResetWhileOpenErasesEverything) {
  ASSERT_THAT(engine_->Note(ctx_, "preference", "User", "likes", "tea", "s"), IsOk());
  ASSERT_THAT(engine_->Reset(ctx_), IsOk());
  EXPECT_THAT(AllFacts(), IsEmpty());
  EXPECT_EQ(Raw("facts.db", "SELECT count(*) FROM facts"), "0");
}

TEST_F(EngineTest, CloseSucceedsAndAClosedStoreFailsLaterUse) {
  ASSERT_THAT(engine_->Close(), IsOk());
  EXPECT_THAT(engine_->Note(ctx_, "a", "b", "c", "d", "e"), Not(IsOk()));
}

TEST_F(EngineTest, ConsolidatePurgesDecaysAndMerges) {
  Fact expired = MakeFact("goal", "User", "old", "x");
  expired.expires_at = clock_.Now() - std::chrono::seconds(1);
  Apply({expired});
  {
    // Two facts with one subject and predicate can only come from outside Apply.
    auto raw = testing::OpenRaw(dir() / "facts.db");
    for (const char* id : {"a", "b"}) {
      testing::Exec(*raw,
                    "INSERT INTO facts (id, category, tier, subject, predicate, object, "
                    "confidence, privacy) VALUES (?, 'goal', 'task', 'User', 'wants', 'x', 0.5, "
                    "'personal')",
                    std::string(id));
    }
  }
  ConsolidateResult r = engine_->Consolidate(ctx_);
  ASSERT_THAT(r.status, IsOk());
  EXPECT_EQ(r.facts_purged, 1);
  EXPECT_EQ(r.episodes_purged, 0);
  EXPECT_EQ(r.facts_merged, 1);
}

TEST(NewEngineTest, MkdirFailureIsReported) {
  testing::TempFolder folder;
  std::ofstream(folder.path() / "file") << "x";
  auto engine = NewEngineAt(folder.path() / "file" / "memory");
  ASSERT_THAT(engine, Not(IsOk()));
  EXPECT_THAT(engine.error().message(), StartsWith("mkdir memory: "));
}

// A file damaged on disk fails the opening, although its marks say the
// passes over its records have nothing to do: a start must not go on with a
// store it cannot read.
TEST(NewEngineTest, ADamagedFileFailsTheOpeningDespiteItsMarks) {
  struct Store {
    const char* file;
    const char* error_prefix;
  };
  const Store stores[] = {
      {"facts.db", "fact store: "},
      {"episodes.db", "episodic store: "},
      {"procedures.db", "procedural store: "},
  };
  struct Damaged {
    const char* name;
    std::streamoff offset;
    std::streamsize size;
  };
  const Damaged damages[] = {
      {"its header", 0, 100},
      // Past the header, page 1 holds the root of the schema table.
      {"the page listing its tables", 100, 3996},
  };
  for (const Store& store : stores) {
    for (const Damaged& damage : damages) {
      SCOPED_TRACE(std::string(store.file) + ", " + damage.name);
      testing::TempFolder folder;
      const std::filesystem::path dir = folder.path() / "memory";
      {
        auto engine = NewEngineAt(dir);
        ASSERT_THAT(engine, IsOk());
        ASSERT_THAT((*engine)->Note(base::Context(), "goal", "User", "wants", "a pass", ""),
                    IsOk());
        ASSERT_THAT((*engine)->Close(), IsOk());
      }
      ASSERT_TRUE(base::testing::DamageFile(dir / base::fs::PathFromUtf8(store.file), damage.offset,
                                            damage.size));
      auto engine = NewEngineAt(dir);
      ASSERT_THAT(engine, Not(IsOk()));
      EXPECT_THAT(engine.error().message(), StartsWith(store.error_prefix));
    }
  }
}

TEST(DefaultEngineTest, OneEngineForTheProcess) {
  testing::TempFolder home;
  base::testing::ScopedEnv env(base::testing::kHomeFolderVariable, home.path().string().c_str());
  auto first = DefaultEngine();
  ASSERT_THAT(first, IsOk());
  auto second = DefaultEngine();
  ASSERT_THAT(second, IsOk());
  EXPECT_EQ(first->get(), second->get());
  EXPECT_TRUE(std::filesystem::exists(home.path() / ".zendro-agent" / "memory" / "facts.db"));
  ASSERT_THAT((*first)->Close(), IsOk());
}

}  // namespace
}  // namespace desktop::memory
