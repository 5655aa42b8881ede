/*
 * Tests the procedure store against a real database file, and the JSON form of a procedure. The
 * fixture supplies the store, a context and a clock that moves only when a test advances it, so
 * stored times can be compared exactly. Most tests save through the store and read back through
 * Find or All; where the stored text itself matters, or a row the store would not write is needed,
 * they run SQL on the raw database.
 */
#include "clients/agent/desktop/internal/memory/procedure_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/memory/store_test_util.h"

namespace desktop::memory {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAre;
using testing::Exec;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::QueryText;
using ::testing::UnorderedElementsAre;

// Description and template are derived from the name, so a query for the name matches all three
// fields, while "steps of" or "describes" singles out one of them.
Procedure MakeProcedure(std::string id, std::string name, std::vector<std::string> tags = {},
                        double success_rate = 0, int64_t usage_count = 0) {
  Procedure p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.description = "describes " + p.name;
  p.template_text = "steps of " + p.name;
  if (!tags.empty()) p.tags = std::move(tags);
  p.success_rate = success_rate;
  p.usage_count = usage_count;
  return p;
}

// Keeps the order of the result, so an ElementsAre check on the ids also checks the sorting.
std::vector<std::string> Ids(const std::vector<Procedure>& procedures) {
  std::vector<std::string> out;
  for (const Procedure& p : procedures) out.push_back(p.id);
  return out;
}

class ProcedureStoreTest : public testing::StoreTest<ProcedureStore> {
 protected:
  ProcedureStoreTest() : StoreTest(kProceduresFileName, NewProcedureStore) {}

  // ASSERT_THAT returns from this helper only; the calling test is marked failed but runs on.
  void Save(const Procedure& p) {
    auto saved = store_->Save(ctx_, p);
    ASSERT_THAT(saved, IsOk());
  }

  // ASSERT macros need a void function, so a failed search is recorded with EXPECT and an empty
  // list returned.
  std::vector<Procedure> Find(std::vector<std::string> tags, std::string_view query,
                              int limit = 0) {
    auto found = store_->Find(ctx_, tags, query, limit);
    EXPECT_THAT(found, IsOk());
    return found ? *found : std::vector<Procedure>{};
  }
};

TEST_F(ProcedureStoreTest, CreatesTheSchemaWithoutFullTextTable) {
  auto conn = Raw().Lock();
  EXPECT_THAT(testing::ColumnNames(*conn, "procedures"),
              ElementsAre("id", "name", "description", "template", "few_shots", "usage_count",
                          "success_rate", "tags", "created_at", "updated_at"));
  // The name filter hides SQLite's own objects, such as the automatic index behind the text
  // primary key. What remains must be exactly the table and its two indexes.
  auto stmt = conn->Prepare(
      "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE name NOT LIKE "
      "'sqlite_%' ORDER BY name)");
  ASSERT_TRUE(stmt && *stmt->Step());
  EXPECT_EQ(stmt->Text(0), "idx_procedures_name,idx_procedures_tags,procedures");
}

// The second save carries no few_shots and must clear the stored ones: a save replaces the fields
// rather than merging them.
TEST_F(ProcedureStoreTest, SaveTwiceKeepsTheFirstCreationTime) {
  Procedure p = MakeProcedure("p1", "Essay outline", {"writing"}, 0.5, 2);
  p.few_shots = std::vector<std::string>{"example one", "例二 <b>"};
  Save(p);
  Time first = clock_.Now();
  clock_.Advance(std::chrono::hours(3));
  Procedure second = MakeProcedure("p1", "Essay plan", {"writing", "exam"}, 0.8, 5);
  second.created_at = clock_.Now();  // ignored for a stored id
  Save(second);

  auto all = All();
  ASSERT_EQ(all.size(), 1u);
  const Procedure& got = all[0];
  EXPECT_EQ(got.name, "Essay plan");
  EXPECT_EQ(got.description, "describes Essay plan");
  EXPECT_EQ(got.template_text, "steps of Essay plan");
  EXPECT_FALSE(got.few_shots.has_value());
  EXPECT_EQ(got.usage_count, 5);
  EXPECT_EQ(got.success_rate, 0.8);
  EXPECT_THAT(*got.tags, ElementsAre("writing", "exam"));
  EXPECT_EQ(got.created_at, first);
  EXPECT_EQ(got.updated_at, clock_.Now());
}

TEST_F(ProcedureStoreTest, ListsAsStoredAndReadBack) {
  Procedure p = MakeProcedure("p1", "Drill", {"algebra", "exam"});
  p.few_shots = std::vector<std::string>{"x \"quoted\"", "<tag>"};
  Save(p);
  Save(MakeProcedure("p2", "Bare"));
  // The tags are stored as "a,b,,c", which splits into four tags instead of the original three.
  // The empty few_shots list checks that empty and absent stay apart, unlike for tags.
  Procedure commas = MakeProcedure("p3", "Commas", {"a,b", "", "c"});
  commas.few_shots = std::vector<std::string>{};
  Save(commas);
  Procedure generated;
  generated.name = "Generated id";
  Save(generated);

  EXPECT_EQ(QueryText(Raw(), "SELECT tags FROM procedures WHERE id = ?", "p1"), "algebra,exam");
  // The JSON writer escapes angle brackets, so the stored text differs from the input; the read
  // further down shows that the original characters come back.
  EXPECT_EQ(QueryText(Raw(), "SELECT few_shots FROM procedures WHERE id = ?", "p1"),
            R"(["x \"quoted\"","\u003ctag\u003e"])");
  EXPECT_EQ(QueryText(Raw(), "SELECT tags FROM procedures WHERE id = ?", "p2"), "");
  EXPECT_EQ(QueryText(Raw(), "SELECT few_shots FROM procedures WHERE id = ?", "p2"), "null");

  auto all = All();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_THAT(*all[0].tags, ElementsAre("algebra", "exam"));
  EXPECT_THAT(*all[0].few_shots, ElementsAre("x \"quoted\"", "<tag>"));
  EXPECT_FALSE(all[1].tags.has_value());
  EXPECT_FALSE(all[1].few_shots.has_value());
  EXPECT_THAT(*all[2].tags, ElementsAre("a", "b", "", "c")) << "a comma inside a tag splits it";
  ASSERT_TRUE(all[2].few_shots.has_value());
  EXPECT_THAT(*all[2].few_shots, IsEmpty());
  // UUID text has 36 characters, and the one at index 14 is the version digit, 4 for a random
  // UUID.
  EXPECT_EQ(all[3].id.size(), 36u);
  EXPECT_EQ(all[3].id[14], '4');
}

// The data has a tie on purpose: essay and vocab share the rate 0.7, so their 3 and 9 uses decide
// and vocab comes first. Between tags any match is enough, but a tag filter and a query must both
// match.
TEST_F(ProcedureStoreTest, FindByTagsAndText) {
  Save(MakeProcedure("calc", "Integrals", {"mathematics", "calculus"}, 0.9, 1));
  Save(MakeProcedure("essay", "Essay outline", {"writing"}, 0.7, 3));
  Save(MakeProcedure("vocab", "Vocabulary drill", {"english", "exam"}, 0.7, 9));
  Save(MakeProcedure("none", "Untagged notes", {}, 0.1, 0));

  EXPECT_THAT(Ids(Find({}, "")), ElementsAre("calc", "vocab", "essay", "none"));
  EXPECT_THAT(Ids(Find({"math"}, "")), ElementsAre("calc")) << "substring of a joined tag";
  EXPECT_THAT(Ids(Find({"writing", "exam"}, "")), ElementsAre("vocab", "essay"));
  EXPECT_THAT(Ids(Find({"exam"}, "drill")), ElementsAre("vocab"));
  EXPECT_THAT(Ids(Find({"writing"}, "drill")), IsEmpty());
  EXPECT_THAT(Ids(Find({}, "steps of Essay")), ElementsAre("essay")) << "the template counts";
  EXPECT_THAT(Ids(Find({}, "describes Untagged")), ElementsAre("none"));
  // Quotes and SQL in the arguments are bound as values and match nothing here; the final count of
  // four shows the table is untouched.
  EXPECT_THAT(Ids(Find({"'); DROP TABLE procedures; --"}, "\"'%")), IsEmpty());
  EXPECT_THAT(Ids(Find({"%"}, "")), ElementsAre("calc", "vocab", "essay", "none"))
      << "a wildcard tag matches every procedure, also the empty tags text";
  EXPECT_THAT(Ids(Find({}, "", 2)), ElementsAre("calc", "vocab"));
  EXPECT_EQ(All().size(), 4u);
}

// Odd ids have the rate 0.9 and even ones 0.5. The four odd ones come first by falling usage, and
// the fifth place goes to p6, the most used of the even ones.
TEST_F(ProcedureStoreTest, FindReturnsAtMostFiveByDefault) {
  for (int i = 0; i < 8; ++i) {
    Save(MakeProcedure("p" + std::to_string(i), "n", {}, i % 2 == 0 ? 0.5 : 0.9, i));
  }
  EXPECT_THAT(Ids(Find({}, "", 0)), ElementsAre("p7", "p5", "p3", "p1", "p6"));
  EXPECT_EQ(Find({}, "", -1).size(), 5u);
}

// Both procedures start at 0.5 over 3 uses, that is 1.5 successes; the failure gives 1.5 / 4 =
// 0.375. The results are read by position, which works because ExportAll lists rows in the order
// they were first saved.
TEST_F(ProcedureStoreTest, RecordUsageKeepsTheRunningShare) {
  Save(MakeProcedure("good", "a", {}, 0.5, 3));
  Save(MakeProcedure("bad", "b", {}, 0.5, 3));
  Save(MakeProcedure("fresh", "c"));
  clock_.Advance(std::chrono::minutes(5));
  ASSERT_THAT(store_->RecordUsage(ctx_, "good", true), IsOk());
  ASSERT_THAT(store_->RecordUsage(ctx_, "bad", false), IsOk());
  ASSERT_THAT(store_->RecordUsage(ctx_, "fresh", true), IsOk());
  ASSERT_THAT(store_->RecordUsage(ctx_, "missing", true), IsOk());
  auto all = All();
  EXPECT_EQ(all[0].usage_count, 4);
  EXPECT_DOUBLE_EQ(all[0].success_rate, 0.625);
  EXPECT_EQ(all[0].updated_at, clock_.Now());
  EXPECT_EQ(all[1].usage_count, 4);
  EXPECT_DOUBLE_EQ(all[1].success_rate, 0.375);
  EXPECT_EQ(all[2].usage_count, 1);
  EXPECT_DOUBLE_EQ(all[2].success_rate, 1.0);
}

TEST_F(ProcedureStoreTest, AnUnreadableRowFailsTheRead) {
  Save(MakeProcedure("ok", "fine"));
  // The insert leaves the count, rate and times to the table defaults, so few_shots is the only
  // NULL and column 4 must be the one reported.
  Exec(Raw(),
       "INSERT INTO procedures (id, name, description, template, few_shots, tags) "
       "VALUES ('nulls', 'n', 'd', 't', NULL, 'x')");
  auto all = store_->ExportAll(ctx_);
  ASSERT_THAT(all, Not(IsOk()));
  EXPECT_EQ(all.error().message(),
            "sql: Scan error on column index 4, name \"few_shots\": converting NULL to string is "
            "unsupported");
  // With no filters, both rows fit the default limit, so the search meets the unreadable row too.
  EXPECT_THAT(store_->Find(ctx_, {}, "", 0), Not(IsOk()));
  // A few-shots text that is not an array of texts only leaves the list absent.
  Exec(Raw(), "UPDATE procedures SET few_shots = '{\"a\":1}' WHERE id = 'nulls'");
  auto fixed = All();
  ASSERT_EQ(fixed.size(), 2u);
  EXPECT_FALSE(fixed[1].few_shots.has_value());
}

// Operations after Close must return an error rather than reopen the file.
TEST_F(ProcedureStoreTest, DeleteAllAndClose) {
  Save(MakeProcedure("a", "x"));
  ASSERT_THAT(store_->DeleteAll(ctx_), IsOk());
  EXPECT_THAT(All(), IsEmpty());
  ASSERT_THAT(store_->Close(), IsOk());
  EXPECT_EQ(store_->Save(ctx_, MakeProcedure("b", "y")).error().message(),
            "sql: database is closed");
  auto [cancelled, cancel] = base::Context::Background().WithCancel();
  cancel();
  EXPECT_THAT(store_->Find(cancelled, {}, "", 0), Not(IsOk()));
}

TEST_F(ProcedureStoreTest, ConcurrentUsageCountsEveryUse) {
  Save(MakeProcedure("shared", "counted"));
  std::vector<std::thread> threads;
  // Each thread records 25 uses, of which the even values of i from 0 to 24, 13 in number, are
  // successes. Four threads make 100 uses and 52 successes, hence the share of 0.52 in whatever
  // order they interleave. The 100 other procedures plus the shared one make 101 rows.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        EXPECT_TRUE(store_->RecordUsage(ctx_, "shared", i % 2 == 0).has_value());
        EXPECT_THAT(store_->Save(ctx_, MakeProcedure(fmt::format("t{}-{}", t, i), "other")),
                    IsOk());
        // Only the shared procedure contains "counted", so the limit of 1 cannot hide it behind
        // the others.
        EXPECT_THAT(store_->Find(ctx_, {}, "counted", 1), IsOk());
      }
    });
  }
  for (auto& th : threads) th.join();
  auto found = Find({}, "counted", 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].usage_count, 100);
  EXPECT_DOUBLE_EQ(found[0].success_rate, 0.52);
  EXPECT_EQ(All().size(), 101u);
}

// Compares the whole text, which fixes the order of the keys as well as their names, and shows
// absent lists written as null rather than left out.
TEST(ProcedureJsonTest, Keys) {
  Procedure p = MakeProcedure("p1", "Drill");
  p.created_at = testing::TestEpoch();
  p.updated_at = testing::TestEpoch();
  EXPECT_EQ(base::json::Write(ProcedureToJson(p)),
            R"({"id":"p1","name":"Drill","description":"describes Drill",)"
            R"("template":"steps of Drill","few_shots":null,"usage_count":0,"success_rate":0,)"
            R"("tags":null,"created_at":"2025-03-04T05:06:07.25Z",)"
            R"("updated_at":"2025-03-04T05:06:07.25Z"})");
  p.tags = std::vector<std::string>{"a"};
  p.few_shots = std::vector<std::string>{};
  std::string text = base::json::Write(ProcedureToJson(p));
  EXPECT_THAT(text, ::testing::HasSubstr(R"("few_shots":[])"));
  EXPECT_THAT(text, ::testing::HasSubstr(R"("tags":["a"])"));
}

}  // namespace
}  // namespace desktop::memory
