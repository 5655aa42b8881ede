// Test fixture of the transcript store: a store on a real file in a fresh
// temporary folder, a settable clock, captured warnings and a second
// connection for looking at the file directly.
#ifndef ENGINE_TRANSCRIPT_STORE_FIXTURE_H_
#define ENGINE_TRANSCRIPT_STORE_FIXTURE_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/sqlite/database.h"
#include "base/testing/temp_dir.h"
#include "engine/transcript/store.h"

namespace engine::transcript {

struct Warning {
  std::string message;
  std::string session;
  std::string error;
};

class StoreTest : public ::testing::Test {
 protected:
  // 2026-03-01T10:00:00Z
  static constexpr int64_t kStartSeconds = 1772359200;

  void SetUp() override {
    dir_ = temp_dir_.path();
    path_ = dir_ / "history.db";
  }

  void TearDown() override { store_.reset(); }

  // Batches are committed by size or Flush only, unless a test sets a tick.
  StoreOptions Options() {
    StoreOptions options;
    options.now = [this] { return Now(); };
    options.flush_interval = std::chrono::hours(1);
    options.warn = [this](std::string_view message, std::string_view session,
                          const base::Error& error) {
      std::lock_guard lock(warnings_mu_);
      warnings_.push_back({std::string(message), std::string(session), error.message()});
    };
    return options;
  }

  Store& OpenStore() { return OpenStore(Options()); }
  Store& OpenStore(StoreOptions options) {
    store_.reset();
    auto store = Store::Open(path_, std::move(options));
    EXPECT_TRUE(store.has_value()) << store.error().message();
    store_ = store ? std::move(*store) : nullptr;
    return *store_;
  }

  Time Now() const { return Time(std::chrono::seconds(now_seconds_.load())); }
  void Advance(int seconds) { now_seconds_ += seconds; }

  std::vector<Warning> warnings() {
    std::lock_guard lock(warnings_mu_);
    return warnings_;
  }

  static types::Message Msg(std::string role, std::string content) {
    types::Message m;
    m.role = std::move(role);
    m.content = std::move(content);
    return m;
  }

  // Pushes `count` messages "m<first>".."m<first+count-1>" (alternating user
  // and assistant) and flushes.
  void PushNumbered(const std::string& session, int first, int count) {
    std::vector<types::Message> batch;
    for (int i = first; i < first + count; ++i) {
      batch.push_back(Msg(i % 2 == 0 ? "user" : "assistant", "m" + std::to_string(i)));
    }
    ASSERT_TRUE(store_->Push(session, std::move(batch)));
    ASSERT_TRUE(store_->Flush());
  }

  // A second connection to the file.
  std::unique_ptr<base::sqlite::Database> Peer() {
    auto db = base::sqlite::Database::Open(path_);
    EXPECT_TRUE(db.has_value());
    return db ? std::move(*db) : nullptr;
  }

  // The first column of the first row of a query run on a second connection.
  template <typename... Args>
  std::string QueryOne(base::sqlite::Sql sql, const Args&... args) {
    auto db = Peer();
    auto conn = db->Lock();
    auto stmt = conn->Prepare(sql);
    EXPECT_TRUE(stmt.has_value()) << stmt.error().message();
    stmt->BindAll(args...);
    auto row = stmt->Step();
    EXPECT_TRUE(row.has_value()) << row.error().message();
    return row.has_value() && *row ? stmt->Text(0) : "<no row>";
  }

  // Removed after the members below it, which may hold its files open.
  base::testing::ScopedTempDir temp_dir_{"transcript_test"};

  std::filesystem::path dir_;
  std::filesystem::path path_;
  std::unique_ptr<Store> store_;
  std::atomic<int64_t> now_seconds_{kStartSeconds};
  std::mutex warnings_mu_;  // guards warnings_
  std::vector<Warning> warnings_;
};

}  // namespace engine::transcript

#endif  // ENGINE_TRANSCRIPT_STORE_FIXTURE_H_
