// One store shared by many threads, two stores on one file, and closing
// while writers wait.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "base/sync/wait_group.h"
#include "base/testing/result_matchers.h"
#include "retrieval/storage/sqlite_storage.h"
#include "retrieval/storage/storage_fixture.h"

namespace retrieval::storage {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;
using testing::StoreTest;

// Imports documents with chunks on several threads while others read.
void ImportMany(Storage& store, const std::string& prefix, int docs, int chunks_per_doc) {
  for (int d = 0; d < docs; ++d) {
    Document doc{.id = prefix + std::to_string(d),
                 .name = prefix + ".md",
                 .file_path = "/x",
                 .doc_type = "notes",
                 .status = ""};
    ASSERT_THAT(store.CreateDocument(doc), IsOk());
    std::vector<Chunk> chunks;
    for (int i = 0; i < chunks_per_doc; ++i) {
      chunks.push_back(Chunk{.id = doc.id + "-c" + std::to_string(i),
                             .document_id = doc.id,
                             .text = "passage about cells " + std::to_string(i),
                             .index = i,
                             .embedding = {1.0f, float(i)}});
    }
    ASSERT_THAT(store.CreateChunks(chunks), IsOk());
    ASSERT_THAT(store.UpdateDocumentStatus(doc.id, "indexed", ""), IsOk());
  }
}

TEST_F(StoreTest, ManyThreadsWriteAndReadOneStore) {
  OpenStore();
  constexpr int kWriters = 6, kDocs = 8, kChunks = 5;
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::atomic<int> read_failures{0};
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        if (!store_->ListDocuments({.limit = 10}).has_value()) ++read_failures;
        if (!store_->GetAllChunks().has_value()) ++read_failures;
        if (!store_->SearchByKeyword("cells", 50).has_value()) ++read_failures;
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back(
        [&, w] { ImportMany(*store_, "w" + std::to_string(w) + "-", kDocs, kChunks); });
  }
  for (auto& t : writers) t.join();
  done = true;
  for (auto& t : readers) t.join();

  EXPECT_EQ(read_failures.load(), 0);
  auto docs = store_->CountDocuments({.filters = {{"status", {"indexed"}}}});
  ASSERT_THAT(docs, IsOk());
  EXPECT_EQ(*docs, kWriters * kDocs);
  auto all = store_->GetAllChunks();
  ASSERT_THAT(all, IsOk());
  EXPECT_EQ(all->size(), size_t{kWriters * kDocs * kChunks});
}

TEST_F(StoreTest, TwoStoresOnOneFileShareIt) {
  OpenStore();
  auto second = NewSQLiteStorage(path_, Options());
  ASSERT_THAT(second, IsOk());
  auto a = std::async(std::launch::async, [&] { ImportMany(*store_, "a", 10, 4); });
  auto b = std::async(std::launch::async, [&] { ImportMany(**second, "b", 10, 4); });
  a.get();
  b.get();
  auto count = (*second)->CountChunks();
  ASSERT_THAT(count, IsOk());
  EXPECT_EQ(*count, 80);
  auto deleted = store_->DeleteDocument("b3");
  ASSERT_THAT(deleted, IsOk());
  EXPECT_EQ(*deleted, 4);
}

// Holds the writer task inside a job until released: the first id the
// writer asks for after Arm() waits here.
class WriterGate {
 public:
  WriterGate() {
    entered_.Add();
    release_.Add();
  }
  // A test that stops early must not leave the writer held: closing the
  // store joins it.
  ~WriterGate() { Release(); }
  void Arm() { armed_ = true; }
  void Pass() {
    if (!armed_.exchange(false)) return;
    entered_.Done();
    release_.Wait();
  }
  void WaitUntilEntered() { entered_.Wait(); }
  // Once only, so a second call cannot count the group below zero.
  void Release() {
    if (!released_.exchange(true)) release_.Done();
  }

 private:
  std::atomic<bool> armed_{false};
  std::atomic<bool> released_{false};
  base::WaitGroup entered_;
  base::WaitGroup release_;
};

TEST_F(StoreTest, CloseAnswersQueuedWritesAndReleasesWaitingCallers) {
  WriterGate gate;
  SQLiteStorageOptions o = Options();
  o.write_queue_capacity = 1;
  o.new_id = [&gate, ids = o.new_id] {
    gate.Pass();
    return ids();
  };
  OpenStore(std::move(o));
  std::string doc = AddDoc(NewDoc("a.md"));
  ASSERT_THAT(store_->CreateChunks({NewChunk(doc, 0, "x")}), IsOk());

  // A batch whose chunk has no id yet: the writer asks for one and stays in
  // the gate.
  gate.Arm();
  Chunk unnamed = NewChunk(doc, 1, "y");
  unnamed.id.clear();
  auto held = std::async(std::launch::async, [&] { return store_->CreateChunks({unnamed}); });
  gate.WaitUntilEntered();

  // Fills the one queue place.
  auto queued = std::async(std::launch::async, [&] { return store_->DeleteDocument(doc); });
  while (store_->QueuedWrites() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Waits for room in the queue (or comes after Close began: refused alike).
  auto waiting = std::async(std::launch::async, [&] {
    Document d = NewDoc("b.md");
    return store_->CreateDocument(d);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  auto closing = std::async(std::launch::async, [&] { return store_->Close(); });

  // The writer cannot take anything while it is held, so the waiting
  // request can only end by being refused.
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto refused = waiting.get();
  ASSERT_THAT(refused, Not(IsOk()));
  EXPECT_EQ(refused.error().message(), "storage closed");

  gate.Release();
  ASSERT_EQ(closing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_THAT(closing.get(), IsOk());
  // Both requests accepted before Close were run and answered.
  EXPECT_THAT(held.get(), IsOk());
  auto deleted = queued.get();
  ASSERT_THAT(deleted, IsOk());
  EXPECT_EQ(*deleted, 2);
}

}  // namespace
}  // namespace retrieval::storage
