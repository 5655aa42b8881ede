// Test helpers of the memory stores: a fresh temporary folder, a settable
// clock, and a second connection for looking at a database file directly.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_STORE_TEST_UTIL_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_STORE_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "base/sqlite/database.h"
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

template <typename... Args>
void Exec(base::sqlite::Database& db, base::sqlite::Sql sql, const Args&... args) {
  auto conn = db.Lock();
  auto done = conn->Run(sql, args...);
  ASSERT_TRUE(done.has_value()) << done.error().message();
}

}  // namespace desktop::memory::testing

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_STORE_TEST_UTIL_H_
