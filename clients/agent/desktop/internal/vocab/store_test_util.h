// Test support: a store on a real file in a temporary folder, with a clock
// the test sets and a fixed shuffle seed, and direct SQL on the same file.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_STORE_TEST_UTIL_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_STORE_TEST_UTIL_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/sqlite/database.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "clients/agent/desktop/internal/vocab/store.h"

namespace desktop::vocab::testing {

using TempDir = base::testing::ScopedTempDir;

// A parse failure is recorded without stopping the test, and the caller goes on with a default
// Time. An ASSERT could not be used here, since it needs a function that returns void.
inline Time At(const char* rfc3339) {
  auto t = base::text::ParseRfc3339(rfc3339);
  EXPECT_THAT(t, base::testing::IsOk()) << rfc3339;
  return t.value_or(Time{});
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock callback reads now_ when it is called, so SetNow and Advance change what the open
    // store is told without reopening it.
    auto store = Store::Open(
        file(), StoreOptions{.now = [this] { return now_; }, .seed = [] { return uint64_t{42}; }});
    // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test runs
    // with a null store_.
    ASSERT_THAT(store, base::testing::IsOk());
    store_ = std::move(*store);
  }

  std::filesystem::path file() const { return dir_.path() / "data" / kFileName; }
  void SetNow(const char* rfc3339) { now_ = At(rfc3339); }
  void Advance(std::chrono::seconds d) { now_ += d; }

  // A second connection to the same file, for looking at rows and planting
  // faults.
  base::sqlite::Database& Sql() {
    // The connection is opened at first use and kept, so tests that never look at rows open only
    // the store.
    if (!sql_) {
      auto db = base::sqlite::Database::Open(file());
      EXPECT_THAT(db, base::testing::IsOk());
      sql_ = std::move(*db);
    }
    return *sql_;
  }
  void Exec(base::sqlite::Sql sql) {
    auto r = Sql().Lock()->Exec(sql);
    // ASSERT returns from Exec alone. The calling test carries on after a failed statement, with
    // the failure recorded.
    ASSERT_THAT(r, base::testing::IsOk());
  }
  template <typename... Args>
  int64_t Int(base::sqlite::Sql sql, const Args&... args) {
    // Declared before the statement, so the lock is released only after the statement is
    // destroyed.
    auto guard = Sql().Lock();
    auto stmt = guard->Prepare(sql);
    EXPECT_THAT(stmt, base::testing::IsOk());
    if (!stmt) return -1;
    stmt->BindAll(args...);
    auto row = stmt->Step();
    EXPECT_THAT(row, base::testing::HasValue(true)) << "no row";
    // Column 0 of the first row is the result. -1 can also be a stored value, so the recorded
    // failure is what tells a missing row from a real -1.
    return row.has_value() && row.value() ? stmt->Int64(0) : -1;
  }
  template <typename... Args>
  std::string Text(base::sqlite::Sql sql, const Args&... args) {
    auto guard = Sql().Lock();
    auto stmt = guard->Prepare(sql);
    EXPECT_THAT(stmt, base::testing::IsOk());
    if (!stmt) return "";
    stmt->BindAll(args...);
    auto row = stmt->Step();
    EXPECT_THAT(row, base::testing::HasValue(true)) << "no row";
    // The text is copied out while the statement and the lock are still alive.
    return row.has_value() && row.value() ? stmt->Text(0) : "";
  }

  // A set of words named w0, w1, ... with meanings m0, m1, ...
  uint64_t BuildWords(int n, const std::string& title = "Cells", uint64_t chapter = 0) {
    std::vector<Word> words;
    for (int i = 0; i < n; ++i) {
      // With n = 2 this gives w0/m0 and w1/m1; with n = 0 the list passed to Build is empty.
      words.push_back(Word{.word = "w" + std::to_string(i), .meaning = "m" + std::to_string(i)});
    }
    auto built = store_->Build(title, 0, chapter, "en", "", words);
    EXPECT_THAT(built, base::testing::IsOk());
    return built.has_value() ? built->set_id : 0;
  }

  // Members are destroyed in reverse order, so sql_ and store_ go before the folder object, and
  // now_ outlives the store whose clock reads it.
  TempDir dir_;
  Time now_ = At("2025-03-01T08:00:00Z");
  std::unique_ptr<Store> store_;
  std::unique_ptr<base::sqlite::Database> sql_;
};

}  // namespace desktop::vocab::testing

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_STORE_TEST_UTIL_H_
