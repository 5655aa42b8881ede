// Test fixture of the chat-history package: a History on a real file in a
// fresh temporary folder, a fixed clock, captured log lines and a second
// connection for looking at the file directly.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_HISTORY_FIXTURE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_HISTORY_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/sqlite/database.h"
#include "base/testing/temp_dir.h"
#include "clients/agent/desktop/internal/chat/history.h"

namespace desktop::chat {

class HistoryTest : public ::testing::Test {
 protected:
  // 2026-03-01T10:00:00Z
  static constexpr int64_t kNowSeconds = 1772359200;

  void SetUp() override {
    dir_ = temp_dir_.path();
    path_ = dir_ / "history.db";
  }

  void TearDown() override { history_.reset(); }

  HistoryOptions Options() {
    HistoryOptions options;
    options.now = [] { return Time(std::chrono::seconds(kNowSeconds)); };
    options.log = [this](std::string_view line) {
      std::lock_guard lock(log_mu_);
      log_.emplace_back(line);
    };
    return options;
  }

  History& Open() {
    history_ = std::make_unique<History>(path_, Options());
    return *history_;
  }

  // Writes the file in the oldest layout: there is no messages table, and
  // each session row holds its whole message list as JSON in the column
  // `messages` (desktop messages, tool-call arguments as Base64). Besides one
  // good session it holds lists that must be skipped: text that is not JSON,
  // an empty text, NULL, and a list whose tool-call input is not Base64.
  void MakeOldestFile() {
    auto db = Peer();
    ASSERT_NE(db, nullptr);
    auto status = db->Lock()->Exec(R"sql(
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  messages TEXT);
CREATE TABLE lecture_messages (id INTEGER PRIMARY KEY, body TEXT);

INSERT INTO sessions VALUES
  ('s_good', 'Good chat', '2025-01-02T03:04:05+08:00', '2025-01-02T03:04:09+08:00',
   '[{"role":"user","content":"read a.txt","created_at":"2025-01-02T03:04:05+08:00"},
     {"role":"assistant","content":"","reasoning_content":"look",
      "tool_calls":[{"id":"call_1","name":"read","input":"eyJwYXRoIjoiYS50eHQifQ=="}]},
     {"role":"tool","content":"hello","tool_call_id":"call_1"}]'),
  ('s_not_json', 'Broken', '2025-01-03T00:00:00Z', '2025-01-03T00:00:00Z', 'not json'),
  ('s_empty', 'Empty', '2025-01-04T00:00:00Z', '2025-01-04T00:00:00Z', ''),
  ('s_null', 'Null', '2025-01-05T00:00:00Z', '2025-01-05T00:00:00Z', NULL),
  ('s_bad_input', 'Bad input', '2025-01-06T00:00:00Z', '2025-01-06T00:00:00Z',
   '[{"role":"assistant","content":"x","tool_calls":[{"id":"c","name":"n","input":"%%%"}]}]');
)sql");
    ASSERT_TRUE(status.has_value()) << status.error().message();
  }

  std::unique_ptr<base::sqlite::Database> Peer() {
    auto db = base::sqlite::Database::Open(path_);
    EXPECT_TRUE(db.has_value()) << db.error().message();
    return db ? std::move(*db) : nullptr;
  }

  // The first column of the first row, as text ("" when there is no row).
  template <typename... Args>
  std::string QueryOne(base::sqlite::Sql sql, const Args&... args) {
    auto db = Peer();
    auto conn = db->Lock();
    auto stmt = conn->Prepare(sql);
    EXPECT_TRUE(stmt.has_value()) << stmt.error().message();
    stmt->BindAll(args...);
    auto row = stmt->Step();
    EXPECT_TRUE(row.has_value()) << row.error().message();
    return row.has_value() && *row ? stmt->Text(0) : std::string();
  }

  template <typename... Args>
  void Exec(base::sqlite::Sql sql, const Args&... args) {
    auto db = Peer();
    auto conn = db->Lock();
    auto status = conn->Run(sql, args...);
    ASSERT_TRUE(status.has_value()) << status.error().message();
  }

  std::vector<std::string> log() {
    std::lock_guard lock(log_mu_);
    return log_;
  }

  static types::Message Msg(std::string role, std::string content) {
    return types::Message{.role = std::move(role), .content = std::move(content)};
  }

  // Removed after the members below it, which may hold its files open.
  base::testing::ScopedTempDir temp_dir_{"chat_test"};

  std::filesystem::path dir_;
  std::filesystem::path path_;
  std::unique_ptr<History> history_;
  std::mutex log_mu_;
  std::vector<std::string> log_;
};

}  // namespace desktop::chat

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_HISTORY_FIXTURE_H_
