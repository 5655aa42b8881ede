// Test fixture: a store in a fresh temporary folder with a clock that moves
// one second per reading and ids counted from 1, plus a second connection
// ("peer") to the same file for looking behind the store's back.
#ifndef RETRIEVAL_STORAGE_STORAGE_FIXTURE_H_
#define RETRIEVAL_STORAGE_STORAGE_FIXTURE_H_

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/sqlite/database.h"
#include "base/testing/temp_dir.h"
#include "retrieval/storage/sqlite_storage.h"

namespace retrieval::storage::testing {

// 2024-03-05 06:07:09 UTC.
inline Time BaseTime() { return Time(std::chrono::seconds(1709618829)); }

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_dir_.path();
    path_ = dir_ / "knowledge" / "db.sqlite";
  }
  void TearDown() override { store_.reset(); }

  SQLiteStorageOptions Options() {
    SQLiteStorageOptions o;
    o.busy_retry_step = std::chrono::milliseconds(1);
    o.min_scan_range_rows = 1;  // scans of a few rows still split
    o.now = [this] { return BaseTime() + std::chrono::seconds(ticks_++); };
    o.new_id = [this]() -> base::Result<std::string> { return "id-" + std::to_string(++ids_); };
    return o;
  }

  void OpenStore() { OpenStore(Options()); }
  void OpenStore(SQLiteStorageOptions options) {
    store_.reset();
    auto opened = NewSQLiteStorage(path_, std::move(options));
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    store_ = std::move(*opened);
  }

  std::unique_ptr<base::sqlite::Database> Peer(bool foreign_keys = true) {
    base::sqlite::OpenOptions o;
    o.foreign_keys = foreign_keys;
    o.busy_timeout = std::chrono::milliseconds(2000);
    auto db = base::sqlite::Database::Open(path_, o);
    EXPECT_TRUE(db.has_value()) << db.error().message();
    return db ? std::move(*db) : nullptr;
  }

  // The first column of the first row as text ("" for none or NULL).
  template <typename... Args>
  std::string QueryOne(base::sqlite::Sql sql, const Args&... args) {
    auto peer = Peer();
    auto conn = peer->Lock();
    auto stmt = conn->Prepare(sql);
    EXPECT_TRUE(stmt.has_value()) << stmt.error().message();
    stmt->BindAll(args...);
    auto row = stmt->Step();
    EXPECT_TRUE(row.has_value()) << row.error().message();
    return row.value_or(false) ? stmt->Text(0) : std::string();
  }

  Document NewDoc(std::string name, std::string type = "notes", std::string status = "indexed") {
    Document d;
    d.name = name;
    d.file_path = "/home/u/" + name;
    d.doc_type = std::move(type);
    d.content_type = ".md";
    d.status = std::move(status);
    return d;
  }

  // Stores a document and returns its id.
  std::string AddDoc(Document d) {
    auto done = store_->CreateDocument(d);
    EXPECT_TRUE(done.has_value()) << done.error().message();
    return d.id;
  }

  static Chunk NewChunk(std::string doc, int64_t index, std::string text,
                        std::vector<float> embedding = {}) {
    Chunk c;
    c.id = doc + "-c" + std::to_string(index);
    c.document_id = std::move(doc);
    c.index = index;
    c.text = std::move(text);
    c.embedding = std::move(embedding);
    return c;
  }

  // Removed after the members below it, which may hold its files open.
  base::testing::ScopedTempDir temp_dir_{"retrieval"};

  std::filesystem::path dir_;
  std::filesystem::path path_;
  std::unique_ptr<SQLiteStorage> store_;
  std::atomic<int> ticks_{0};
  std::atomic<int> ids_{0};
};

}  // namespace retrieval::storage::testing

#endif  // RETRIEVAL_STORAGE_STORAGE_FIXTURE_H_
