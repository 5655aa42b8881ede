// Test helpers of the memory stores: a fresh temporary folder, a settable
// clock, a second connection for looking at a database file directly, and
// the fixture that puts them around one store.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_STORE_TEST_UTIL_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_STORE_TEST_UTIL_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/sqlite/database.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "clients/agent/desktop/internal/memory/store_database.h"
#include "clients/agent/desktop/internal/memory/time_form.h"

namespace desktop::memory::testing {

using TempFolder = base::testing::ScopedTempDir;

// 2025-03-04T05:06:07.25Z, the moment most tests live in.
inline Time TestEpoch() {
  return Time(std::chrono::sys_days(std::chrono::year(2025) / 3 / 4)) + std::chrono::hours(5) +
         std::chrono::minutes(6) + std::chrono::milliseconds(7250);
}

class FakeClock {
 public:
  explicit FakeClock(Time start = TestEpoch()) : nanos_(start.time_since_epoch().count()) {}
  Time Now() const { return Time(std::chrono::nanoseconds(nanos_.load())); }
  void Set(Time t) { nanos_ = t.time_since_epoch().count(); }
  void Advance(std::chrono::nanoseconds d) { nanos_ += d.count(); }
  Clock AsClock() const {
    return [this] { return Now(); };
  }

 private:
  std::atomic<int64_t> nanos_;
};

inline std::unique_ptr<base::sqlite::Database> OpenRaw(const std::filesystem::path& path) {
  auto db = base::sqlite::Database::Open(path);
  EXPECT_TRUE(db.has_value()) << db.error().message();
  return db ? std::move(*db) : nullptr;
}

// The first column of the first row as text ("<no row>" when there is none,
// "<null>" for NULL).
template <typename... Args>
std::string QueryText(base::sqlite::Database& db, base::sqlite::Sql sql, const Args&... args) {
  auto conn = db.Lock();
  auto stmt = conn->Prepare(sql);
  if (!stmt) return "<error: " + stmt.error().message() + ">";
  stmt->BindAll(args...);
  auto row = stmt->Step();
  if (!row.has_value()) return "<error: " + row.error().message() + ">";
  if (!*row) return "<no row>";
  if (stmt->IsNull(0)) return "<null>";
  return stmt->Text(0);
}

// The names of the table's columns in order ("<error: ...>" alone when they
// cannot be read).
inline std::vector<std::string> ColumnNames(base::sqlite::Connection& conn,
                                            std::string_view table) {
  auto columns = conn.TableInfo(table);
  if (!columns) return {"<error: " + columns.error().message() + ">"};
  std::vector<std::string> names;
  for (const auto& c : *columns) names.push_back(c.name);
  return names;
}

template <typename... Args>
void Exec(base::sqlite::Database& db, base::sqlite::Sql sql, const Args&... args) {
  auto conn = db.Lock();
  auto done = conn->Run(sql, args...);
  ASSERT_TRUE(done.has_value()) << done.error().message();
}

// Takes away the marks a store keeps in its file (store_marks.h), as a file
// an earlier version wrote lacks them: the next open and keying go over every
// record again.
inline void ForgetMarks(base::sqlite::Database& db) { Exec(db, "DELETE FROM store_marks"); }

// A store of type Store on its file in the "memory" folder of a fresh
// temporary folder, opened with the test clock before each test, and a second
// connection to the same file.
template <typename Store>
class StoreTest : public ::testing::Test {
 protected:
  using Opener = base::Result<std::unique_ptr<Store>> (*)(const std::filesystem::path& path,
                                                          StoreOptions options);

  StoreTest(std::string_view file_name, Opener open)
      : path_(folder_.path() / "memory" / file_name), open_(open) {}

  void SetUp() override { Open(); }

  // Opens the store on the file (again).
  void Open() {
    StoreOptions options;
    options.now = clock_.AsClock();
    auto store = open_(path_, options);
    ASSERT_THAT(store, ::base::testing::IsOk());
    store_ = std::move(*store);
  }

  base::sqlite::Database& Raw() {
    if (!raw_) raw_ = OpenRaw(path_);
    return *raw_;
  }

  // Every record the store exports.
  auto All() {
    auto all = store_->ExportAll(ctx_);
    EXPECT_THAT(all, ::base::testing::IsOk());
    return all ? *all : std::remove_cvref_t<decltype(*all)>{};
  }

  TempFolder folder_;
  FakeClock clock_;
  std::filesystem::path path_;
  base::Context ctx_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<base::sqlite::Database> raw_;

 private:
  Opener open_;
};

}  // namespace desktop::memory::testing

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_STORE_TEST_UTIL_H_
