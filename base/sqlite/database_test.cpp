#include "base/sqlite/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/sqlite/error.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"

namespace base::sqlite {
namespace {

using ::base::testing::HasValue;
using ::base::testing::IsOk;
using ::testing::Not;
using namespace std::chrono_literals;

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_dir_.path();
    path_ = dir_ / "test.db";
  }

  std::unique_ptr<Database> OpenDb(OpenOptions options = {}) {
    auto db = Database::Open(path_, options);
    EXPECT_THAT(db, IsOk());
    return db ? std::move(*db) : nullptr;
  }

  static std::string QueryText(Connection& conn, Sql sql) {
    auto stmt = conn.Prepare(sql);
    EXPECT_THAT(stmt, IsOk());
    auto row = stmt->Step();
    EXPECT_THAT(row, HasValue(true));
    return stmt->Text(0);
  }

  // Removed after the members below it, which may hold its files open.
  base::testing::ScopedTempDir temp_dir_{"sqlite_test"};

  std::filesystem::path dir_;
  std::filesystem::path path_;
};

TEST_F(DatabaseTest, OpenAppliesWalForeignKeysAndBusyTimeout) {
  auto db = OpenDb({.busy_timeout = 1234ms});
  auto conn = db->Lock();
  EXPECT_EQ(QueryText(*conn, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(QueryText(*conn, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(QueryText(*conn, "PRAGMA busy_timeout"), "1234");
  EXPECT_EQ(QueryText(*conn, "PRAGMA synchronous"), "1");  // NORMAL
}

// A scan of a file several times the cache's size keeps no more of it in
// memory than the cache allows; without a size, SQLite's default holds more.
// Either is given back when the cache is released.
TEST_F(DatabaseTest, PageCacheSizeBoundsWhatAScanKeeps) {
  {
    auto db = OpenDb();
    auto conn = db->Lock();
    ASSERT_THAT(conn->Exec("CREATE TABLE t (v TEXT)"), IsOk());
    ASSERT_THAT(conn->Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 3000) INSERT INTO t SELECT randomblob(1000) FROM n"),
                IsOk());
  }
  struct Case {
    int page_cache_kib;
    int at_least_kib;
    int at_most_kib;
  };
  for (const Case& c : {Case{256, 0, 256 + 16}, Case{0, 1024, 2048 + 64}}) {
    SCOPED_TRACE(c.page_cache_kib);
    auto db = OpenDb({.page_cache_kib = c.page_cache_kib});
    auto conn = db->Lock();
    EXPECT_EQ(QueryText(*conn, "SELECT count(*) FROM t WHERE length(v) = 1000"), "3000");
    int used = 0;
    int highest = 0;
    ASSERT_EQ(sqlite3_db_status(conn->handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0),
              SQLITE_OK);
    EXPECT_GE(used / 1024, c.at_least_kib);
    EXPECT_LE(used / 1024, c.at_most_kib);
    // Releasing the cache frees the pages the scan left there.
    conn->ReleaseCache();
    int released = 0;
    ASSERT_EQ(sqlite3_db_status(conn->handle(), SQLITE_DBSTATUS_CACHE_USED, &released, &highest, 0),
              SQLITE_OK);
    EXPECT_LT(released, used / 2);
  }
}

TEST_F(DatabaseTest, OpenFailsOnADirectory) {
  auto db = Database::Open(dir_);
  ASSERT_THAT(db, Not(IsOk()));
  EXPECT_TRUE(PrimaryCode(db.error()).has_value());
}

TEST_F(DatabaseTest, ValuesTravelAsParametersNeverAsSql) {
  auto db = OpenDb();
  auto conn = db->Lock();
  ASSERT_TRUE(conn->Exec("CREATE TABLE t (k TEXT, v TEXT, n INTEGER)"));
  const std::string hostile = "x'); DROP TABLE t; --";
  const std::string with_nul("a\0b", 3);
  ASSERT_TRUE(conn->Run("INSERT INTO t VALUES (?, ?, ?)", "hostile", hostile, int64_t{1} << 40));
  ASSERT_TRUE(conn->Run("INSERT INTO t VALUES (?, ?, ?)", "nul", with_nul, 0));
  ASSERT_TRUE(conn->Run("INSERT INTO t VALUES (?, ?, ?)", "empty", std::string(), nullptr));
  ASSERT_TRUE(
      conn->Run("INSERT INTO t VALUES (?, ?, ?)", "null", nullptr, std::optional<int64_t>()));

  auto stmt = conn->Prepare("SELECT k, v, v IS NULL, n, n IS NULL FROM t ORDER BY rowid");
  ASSERT_THAT(stmt, IsOk());
  struct Row {
    std::string k, v;
    bool v_null;
    int64_t n;
    bool n_null;
  };
  std::vector<Row> rows;
  for (auto row = stmt->Step(); row.has_value(); row = stmt->Step()) {
    if (!*row) break;
    rows.push_back(
        {stmt->Text(0), stmt->Text(1), stmt->Int64(2) != 0, stmt->Int64(3), stmt->Int64(4) != 0});
  }
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].v, hostile);
  EXPECT_EQ(rows[0].n, int64_t{1} << 40);
  EXPECT_EQ(rows[1].v, with_nul);
  EXPECT_FALSE(rows[2].v_null) << "the empty text must be stored as text, not NULL";
  EXPECT_TRUE(rows[2].n_null);
  EXPECT_TRUE(rows[3].v_null);
  EXPECT_EQ(rows[3].v, "") << "NULL reads as the empty text";
}

TEST_F(DatabaseTest, CachedStatementIsReusedAndNestedUseGetsItsOwn) {
  auto db = OpenDb();
  auto conn = db->Lock();
  ASSERT_TRUE(conn->Exec("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2), (3);"));
  auto outer = conn->Prepare("SELECT n FROM t WHERE n >= ? ORDER BY n");
  ASSERT_THAT(outer, IsOk());
  outer->Bind(1, 1);
  int64_t sum = 0;
  while (true) {
    auto row = outer->Step();
    ASSERT_THAT(row, IsOk());
    if (!*row) break;
    // The same text while the outer statement is still stepping.
    auto inner = conn->Prepare("SELECT n FROM t WHERE n >= ? ORDER BY n");
    ASSERT_THAT(inner, IsOk());
    inner->Bind(1, outer->Int64(0));
    while (true) {
      auto inner_row = inner->Step();
      ASSERT_THAT(inner_row, IsOk());
      if (!*inner_row) break;
      sum += inner->Int64(0);
    }
  }
  EXPECT_EQ(sum, 6 + 5 + 3);
  // A statement returned to the cache comes back reset, without old bindings.
  outer = conn->Prepare("SELECT n FROM t WHERE n >= ? ORDER BY n");
  ASSERT_THAT(outer, IsOk());
  auto row = outer->Step();
  ASSERT_THAT(row, IsOk());
  EXPECT_FALSE(*row) << "an unbound parameter is NULL, so nothing matches";
}

TEST_F(DatabaseTest, TransactionRollsBackUnlessCommitted) {
  auto db = OpenDb();
  auto conn = db->Lock();
  ASSERT_TRUE(conn->Exec("CREATE TABLE t (n INTEGER)"));
  {
    auto tx = conn->Begin();
    ASSERT_THAT(tx, IsOk());
    ASSERT_TRUE(conn->Run("INSERT INTO t VALUES (?)", 1));
  }
  {
    auto tx = conn->Begin(TransactionMode::kDeferred);
    ASSERT_THAT(tx, IsOk());
    ASSERT_TRUE(conn->Run("INSERT INTO t VALUES (?)", 2));
    ASSERT_TRUE(tx->Commit());
  }
  EXPECT_EQ(QueryText(*conn, "SELECT group_concat(n) FROM t"), "2");
}

TEST_F(DatabaseTest, AddColumnIfMissingReadsTableInfoAndIsIdempotent) {
  auto db = OpenDb();
  auto conn = db->Lock();
  ASSERT_TRUE(conn->Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL)"));
  ASSERT_TRUE(conn->Run("INSERT INTO t(name) VALUES (?)", "a"));
  ASSERT_TRUE(conn->AddColumnIfMissing("t", "extra", "INTEGER NOT NULL DEFAULT 0"));
  ASSERT_TRUE(conn->AddColumnIfMissing("t", "extra", "INTEGER NOT NULL DEFAULT 0"));
  auto columns = conn->TableInfo("t");
  ASSERT_THAT(columns, IsOk());
  ASSERT_EQ(columns->size(), 3u);
  EXPECT_EQ((*columns)[0].name, "id");
  EXPECT_EQ((*columns)[0].primary_key, 1);
  EXPECT_EQ((*columns)[1].name, "name");
  EXPECT_TRUE((*columns)[1].not_null);
  EXPECT_EQ((*columns)[2].name, "extra");
  EXPECT_EQ((*columns)[2].default_value, "0");
  EXPECT_EQ(QueryText(*conn, "SELECT extra FROM t"), "0");

  auto missing = conn->TableInfo("no_such_table");
  ASSERT_THAT(missing, IsOk());
  EXPECT_TRUE(missing->empty());
  // A quote in a program-supplied name stays inside the identifier.
  ASSERT_TRUE(conn->Exec("CREATE TABLE \"odd\"\"name\" (a INTEGER)"));
  EXPECT_TRUE(conn->AddColumnIfMissing("odd\"name", "b\"c", "TEXT"));
  EXPECT_EQ(conn->TableInfo("odd\"name")->back().name, "b\"c");
}

TEST_F(DatabaseTest, RefusedValuesAndForeignKeysCarryTheirCode) {
  auto db = OpenDb();
  auto conn = db->Lock();
  ASSERT_TRUE(
      conn->Exec("CREATE TABLE p (id TEXT PRIMARY KEY);"
                 "CREATE TABLE c (pid TEXT NOT NULL REFERENCES p(id) ON DELETE CASCADE);"));
  Status orphan = conn->Run("INSERT INTO c VALUES (?)", "nobody");
  ASSERT_THAT(orphan, Not(IsOk()));
  EXPECT_EQ(PrimaryCode(orphan.error()), SQLITE_CONSTRAINT);
  EXPECT_TRUE(IsValueRejected(orphan.error()));
  EXPECT_FALSE(IsBusy(orphan.error()));
  EXPECT_NE(orphan.error().message().find("FOREIGN KEY"), std::string::npos)
      << orphan.error().message();

  ASSERT_TRUE(conn->Run("INSERT INTO p VALUES (?)", "a"));
  ASSERT_TRUE(conn->Run("INSERT INTO c VALUES (?)", "a"));
  ASSERT_TRUE(conn->Run("DELETE FROM p WHERE id = ?", "a"));
  EXPECT_EQ(QueryText(*conn, "SELECT count(*) FROM c"), "0") << "cascade needs foreign keys on";

  // A bind failure is reported by the step, with its code.
  auto stmt = conn->Prepare("SELECT ?");
  ASSERT_THAT(stmt, IsOk());
  stmt->Bind(2, 1);
  auto step = stmt->Step();
  ASSERT_THAT(step, Not(IsOk()));
  EXPECT_EQ(PrimaryCode(step.error()), SQLITE_RANGE);
}

// A database that may not grow fails the way a full disk does, and tells it
// apart from refused values: such a write succeeds once there is room.
TEST_F(DatabaseTest, AFullDatabaseSaysSo) {
  auto db = OpenDb();
  auto conn = db->Lock();
  ASSERT_TRUE(conn->Exec("CREATE TABLE t (v TEXT)"));
  // The limit cannot go below the file's size: this holds it where it is.
  ASSERT_TRUE(conn->Exec("PRAGMA max_page_count = 1"));
  Status full = conn->Run("INSERT INTO t VALUES (?)", std::string(64 * 1024, 'x'));
  ASSERT_THAT(full, Not(IsOk()));
  EXPECT_TRUE(IsFull(full.error())) << full.error().message();
  EXPECT_FALSE(IsValueRejected(full.error()));
  ASSERT_TRUE(conn->Exec("PRAGMA max_page_count = 1000000"));
  EXPECT_THAT(conn->Run("INSERT INTO t VALUES (?)", std::string(64 * 1024, 'x')), IsOk());
}

TEST_F(DatabaseTest, WriteLockHeldElsewhereWaitsOutTheBusyTimeoutThenFails) {
  auto holder = OpenDb();
  auto db = OpenDb({.busy_timeout = 50ms});
  {
    auto conn = db->Lock();
    ASSERT_TRUE(conn->Exec("CREATE TABLE t (n INTEGER)"));
  }
  auto held = holder->Lock();
  auto tx = held->Begin();
  ASSERT_THAT(tx, IsOk());

  auto conn = db->Lock();
  auto start = std::chrono::steady_clock::now();
  Status status = conn->Run("INSERT INTO t VALUES (?)", 1);
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_THAT(status, Not(IsOk()));
  EXPECT_TRUE(IsBusy(status.error())) << status.error().message();
  EXPECT_GE(waited, 40ms);
  // Reads go on beside the writer under WAL.
  EXPECT_EQ(QueryText(*conn, "SELECT count(*) FROM t"), "0");
}

}  // namespace
}  // namespace base::sqlite
