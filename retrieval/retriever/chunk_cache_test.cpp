// The hybrid corpus kept between searches must answer as a fresh load would,
// whoever changed the file: this store, or another program through its own
// connection.
#include "retrieval/retriever/chunk_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/process/process.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "base/testing/tree_paths.h"
#include "retrieval/retriever/retriever.h"
#include "retrieval/retriever/tokenizer.h"
#include "retrieval/storage/sqlite_storage.h"

namespace retrieval::retriever {
namespace {

using ::base::testing::IsOk;
using std::chrono::milliseconds;

// Equal texts get equal vectors, so a query can be compared with stored chunks without a model.
// "cell" gives 1, 3, 3, 3 and then zeros (99 % 7 = 1, 101 % 7 = 3, 108 % 7 = 3). Bytes past the
// eighth wrap around and add to the first components.
std::vector<float> Vec(std::string_view text) {
  // A deterministic 8-component vector from the text's bytes.
  std::vector<float> v(8, 0.0f);
  for (size_t i = 0; i < text.size(); ++i) v[i % 8] += static_cast<unsigned char>(text[i]) % 7;
  return v;
}

// Embeds queries with the same Vec that AddDoc uses for chunks, so both sides have 8 components
// and live in one space.
class VecEmbedder : public embedder::Embedder {
 public:
  int64_t Dimension() const override { return 8; }
  base::Result<std::vector<embedder::Vector>> Embed(const base::Context&,
                                                    const std::vector<std::string>& t) override {
    std::vector<embedder::Vector> out;
    for (const auto& s : t) out.push_back(Vec(s));
    return out;
  }
  int64_t MaxBatchSize() const override { return 100; }
  std::string ModelName() const override { return "vec"; }
};

class ChunkCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Path("db.sqlite");
    auto opened = storage::NewSQLiteStorage(path_);
    ASSERT_THAT(opened, IsOk());
    store_ = std::shared_ptr<storage::Storage>(std::move(*opened));
  }
  // Drops the fixture's hold on the store while dir_ still exists. Retrievers are locals of the
  // test bodies and have released theirs by now.
  void TearDown() override { store_.reset(); }

  // Chunk ids are the document id, "-c" and the position, such as "a-c0"; the tests rely on this
  // form in their expectations and SQL. The document is created first because its chunks refer to
  // it. A failed ASSERT leaves only this helper, not the calling test.
  void AddDoc(const std::string& id, const std::vector<std::string>& texts) {
    storage::Document d;
    d.id = id;
    d.name = id;
    d.file_path = id;
    d.doc_type = "notes";
    d.status = "indexed";
    ASSERT_THAT(store_->CreateDocument(d), IsOk());
    std::vector<storage::Chunk> chunks;
    for (size_t i = 0; i < texts.size(); ++i) {
      storage::Chunk c;
      c.id = id + "-c" + std::to_string(i);
      c.document_id = id;
      c.text = texts[i];
      c.index = static_cast<int64_t>(i);
      c.embedding = Vec(texts[i]);
      chunks.push_back(std::move(c));
    }
    ASSERT_THAT(store_->CreateChunks(chunks), IsOk());
  }

  // Runs the statements on the file from another process.
  void Sqlite3(const std::string& sql) {
    // A separate process has its own connection, so the store under test gets no call that could
    // tell it about the write; it has to notice the change in the file.
    base::process::Options probe;
    probe.program = base::testing::BuildPath(ZK_SQL_PROBE);
    probe.args = {path_.string(), sql};
    auto done = base::process::Run(base::Context::Background(), probe);
    // Two different failures: the probe could not be run, or it ran and reported an error, whose
    // stderr is then shown with the statement.
    ASSERT_TRUE(done.has_value()) << done.error().message();
    ASSERT_TRUE(done->Success()) << sql << ": " << done->stderr_buffer.Text();
  }

  // The warm retriever's answer must equal a new retriever's for every query.
  void ExpectSameAsFresh(Retriever& warm) {
    // Starts without a corpus, so its first search loads the current state of the same store and
    // serves as the reference.
    Retriever fresh(store_, std::make_shared<VecEmbedder>());
    for (const char* q : {"cell energy", "water", "photosynthesis plant", "rome"}) {
      SCOPED_TRACE(q);
      auto a = warm.Search(base::Context::Background(), {.query = q, .top_k = 10, .threshold = -1});
      auto b =
          fresh.Search(base::Context::Background(), {.query = q, .top_k = 10, .threshold = -1});
      ASSERT_TRUE(a.has_value() && b.has_value());
      // Must stop here on a mismatch, since the loop indexes both lists with one counter.
      ASSERT_EQ(a->size(), b->size());
      for (size_t i = 0; i < a->size(); ++i) {
        EXPECT_EQ((*a)[i].chunk.id, (*b)[i].chunk.id);
        EXPECT_EQ((*a)[i].chunk.text, (*b)[i].chunk.text);
        EXPECT_EQ((*a)[i].chunk.embedding, (*b)[i].chunk.embedding);
        EXPECT_DOUBLE_EQ((*a)[i].score, (*b)[i].score);
      }
    }
  }

  base::testing::ScopedTempDir dir_{"chunkcache"};
  std::filesystem::path path_;
  std::shared_ptr<storage::Storage> store_;
};

TEST_F(ChunkCacheTest, FollowsWritesOfThisStore) {
  AddDoc("a", {"cell energy", "plant water", "cell"});
  Retriever warm(store_, std::make_shared<VecEmbedder>());
  ExpectSameAsFresh(warm);
  // Shows that a corpus is being kept, so the comparisons after the next writes test that it is
  // replaced rather than loaded for the first time.
  EXPECT_TRUE(warm.cache_loaded());

  AddDoc("b", {"photosynthesis plant energy", "water cell"});
  ExpectSameAsFresh(warm);
  auto found = warm.Search(base::Context::Background(),
                           {.query = "photosynthesis", .top_k = 10, .threshold = -1});
  ASSERT_THAT(found, IsOk());
  ASSERT_FALSE(found->empty());
  // Only b-c0 contains "photosynthesis", and it was written after the first load, so a stale
  // corpus could not return it.
  EXPECT_EQ(found->front().chunk.id, "b-c0");

  // The result is the number of chunks removed, here the three texts of "a".
  ASSERT_EQ(*store_->DeleteDocument("a"), 3);
  ExpectSameAsFresh(warm);
}

TEST_F(ChunkCacheTest, FollowsWritesOfAnotherProcess) {
  AddDoc("a", {"cell energy", "plant water"});
  Retriever warm(store_, std::make_shared<VecEmbedder>());
  ExpectSameAsFresh(warm);

  // Another program adds a chunk (with a vector blob) and removes one.
  Sqlite3(
      "INSERT INTO chunks (id, document_id, text, chunk_index, embedding) VALUES "
      "('x-1', 'a', 'rome rome water', 9, zeroblob(32));");
  // The 32 zero bytes decode to 8 components of 0, matching the embedder's dimension. Such a
  // vector points nowhere, so the word "rome", which no other chunk holds, is what brings x-1 to
  // the front.
  auto after_insert =
      warm.Search(base::Context::Background(), {.query = "rome", .top_k = 10, .threshold = -1});
  ASSERT_THAT(after_insert, IsOk());
  ASSERT_FALSE(after_insert->empty());
  EXPECT_EQ(after_insert->front().chunk.id, "x-1");
  ExpectSameAsFresh(warm);

  Sqlite3("DELETE FROM chunks WHERE id = 'a-c0';");
  ExpectSameAsFresh(warm);
  // Changes a text but neither the number of chunks nor the stored vector, so a check that only
  // counted rows would miss it.
  Sqlite3("UPDATE chunks SET text = 'rome' WHERE id = 'a-c1';");
  ExpectSameAsFresh(warm);
}

TEST_F(ChunkCacheTest, ReleasedWhenIdleAndAtClose) {
  AddDoc("a", {"cell energy"});
  Retriever r(store_, std::make_shared<VecEmbedder>(),
              RetrieverOptions{.cache_idle_release = milliseconds(50)});
  ASSERT_THAT(r.Search(base::Context::Background(), {.query = "cell"}), IsOk());
  EXPECT_TRUE(r.cache_loaded());
  // Polls for at most about 2 seconds (200 times 10 ms) and stops as soon as the idle thread has
  // dropped the corpus, 50 ms after the last use.
  for (int i = 0; i < 200 && r.cache_loaded(); ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_FALSE(r.cache_loaded());

  // Release is not final: the next search loads again and keeps the new corpus, until Close.
  ASSERT_THAT(r.Search(base::Context::Background(), {.query = "cell"}), IsOk());
  EXPECT_TRUE(r.cache_loaded());
  r.Close();
  EXPECT_FALSE(r.cache_loaded());
  // Still answers after Close, loading for the one search.
  auto after = r.Search(base::Context::Background(), {.query = "cell"});
  ASSERT_THAT(after, IsOk());
  EXPECT_EQ(after->size(), 1u);
  // Once closed, the cache hands the loaded corpus to the caller without storing it, so nothing is
  // left behind.
  EXPECT_FALSE(r.cache_loaded());
}

// Four searches start on a cold cache. The first to take the build lock loads; the others wait for
// it, then find the version already present. The 5000 chunks make the load long enough for the
// searches to overlap.
TEST_F(ChunkCacheTest, ConcurrentSearchesShareOneLoad) {
  std::vector<std::string> texts;
  for (int i = 0; i < 5000; ++i) texts.push_back("cell " + std::to_string(i) + " energy");
  AddDoc("a", texts);
  Retriever r(store_, std::make_shared<VecEmbedder>(), RetrieverOptions{.scan_threads = 4});
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      auto results = r.Search(base::Context::Background(), {.query = "cell 42", .top_k = 3});
      EXPECT_THAT(results, IsOk());
      EXPECT_EQ(results->size(), 3u);
    });
  }
  // Destroying the jthreads joins them, so the four searches are over before the comparison
  // begins.
  threads.clear();
  ExpectSameAsFresh(r);
}

TEST(ChunkVersionTest, MovesWithChunkWritesOnly) {
  base::testing::ScopedTempDir dir("chunkver");
  {
    auto store = storage::NewSQLiteStorage(dir.Path("db.sqlite"));
    ASSERT_THAT(store, IsOk());
    uint64_t v0 = *(*store)->ChunkVersion();
    // Reading the version must not move it, or each search would load the corpus again.
    EXPECT_EQ(*(*store)->ChunkVersion(), v0);
    storage::Document d;
    d.id = "d";
    d.name = d.file_path = d.doc_type = "x";
    ASSERT_THAT((*store)->CreateDocument(d), IsOk());
    // Taken after the document is created, so a difference between v1 and v2 comes from the chunk
    // write alone. The chunk has no embedding, and its write must still count.
    uint64_t v1 = *(*store)->ChunkVersion();
    storage::Chunk c;
    c.document_id = "d";
    c.text = "t";
    ASSERT_THAT((*store)->CreateChunk(c), IsOk());
    uint64_t v2 = *(*store)->ChunkVersion();
    EXPECT_NE(v2, v1);
    EXPECT_EQ(*(*store)->ChunkVersion(), v2);
  }
}

}  // namespace
}  // namespace retrieval::retriever
