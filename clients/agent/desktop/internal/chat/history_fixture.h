// Test fixture of the chat-history package: a History on a real file in a
// fresh temporary folder, a fixed clock, captured log lines and a second
// connection for looking at the file directly.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_HISTORY_FIXTURE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_HISTORY_FIXTURE_H_

#include <gtest/gtest.h>
#include <stdlib.h>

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

  // Runs the fixture script of testdata on the file.
  void MakeFile(const char* script) {
    // Tests run in their package's folder.
    std::string full = (std::filesystem::path("testdata") / script).string();
    std::string command = "sh '" + full + "' '" + path_.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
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
