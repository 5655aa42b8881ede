// The retriever over a real store file: keyword mode, hybrid mode with a
// test embedder, the fallbacks, and the hooks.
#include "retrieval/retriever/retriever.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>

#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "retrieval/retriever/bm25.h"
#include "retrieval/retriever/tokenizer.h"
#include "retrieval/storage/sqlite_storage.h"

namespace retrieval::retriever {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Vectors over a five-word vocabulary: the count of each word in the text.
std::vector<float> WordVector(std::string_view text) {
  // The order of the words fixes the dimensions: "cell cell energy" becomes {2, 1, 0, 0, 0}. Other
  // words are ignored, so a text with none of these gives a zero vector, whose similarity to
  // anything is 0.
  static const char* const kWords[] = {"cell", "energy", "plant", "water", "rome"};
  std::vector<float> v;
  std::vector<std::string> tokens = Tokenize(text);
  for (const char* w : kWords) {
    v.push_back(static_cast<float>(std::count(tokens.begin(), tokens.end(), w)));
  }
  return v;
}

// Embeds with WordVector unless given a function, which then decides the whole answer, errors and
// odd vector lengths included. The call counter is atomic because the retriever may embed several
// queries at once from different threads.
class TestEmbedder : public embedder::Embedder {
 public:
  using Fn =
      std::function<base::Result<std::vector<embedder::Vector>>(const std::vector<std::string>&)>;
  explicit TestEmbedder(Fn fn = nullptr) : fn_(std::move(fn)) {}
  // Must equal the number of words in WordVector's vocabulary.
  int64_t Dimension() const override { return 5; }
  base::Result<std::vector<embedder::Vector>> Embed(
      const base::Context&, const std::vector<std::string>& texts) override {
    ++calls;
    if (fn_) return fn_(texts);
    std::vector<embedder::Vector> out;
    for (const std::string& t : texts) out.push_back(WordVector(t));
    return out;
  }
  int64_t MaxBatchSize() const override { return 100; }
  std::string ModelName() const override { return "test"; }
  std::atomic<int> calls{0};

 private:
  Fn fn_;
};

// Gives each test a new database file in its own temporary directory. Tests add a document, then
// its chunks, and only then search, since a hybrid retriever keeps the corpus it has loaded.
class RetrieverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = storage::NewSQLiteStorage(dir_.Path("db.sqlite"));
    // A fatal failure in SetUp keeps the test body from running, so the tests can use store_
    // without checking it.
    ASSERT_THAT(opened, IsOk());
    store_ = std::shared_ptr<storage::Storage>(std::move(*opened));
  }
  void TearDown() override { store_.reset(); }

  // A failed ASSERT ends just this helper, not the calling test, which goes on with the failure
  // recorded.
  void AddDoc(const std::string& id) {
    storage::Document d;
    d.id = id;
    d.name = id;
    d.file_path = "/x/" + id;
    d.doc_type = "notes";
    d.status = "indexed";
    ASSERT_THAT(store_->CreateDocument(d), IsOk());
  }
  // Chunks "<doc>-c<i>" with the vectors of WordVector unless `with_vectors` is off.
  void AddChunks(const std::string& doc, const std::vector<std::string>& texts,
                 bool with_vectors = true) {
    std::vector<storage::Chunk> chunks;
    for (size_t i = 0; i < texts.size(); ++i) {
      storage::Chunk c;
      c.id = doc + "-c" + std::to_string(i);
      c.document_id = doc;
      c.text = texts[i];
      c.index = static_cast<int64_t>(i);
      // Leaving the embedding empty makes a chunk that keyword mode can find and hybrid mode
      // cannot.
      if (with_vectors) c.embedding = WordVector(texts[i]);
      chunks.push_back(std::move(c));
    }
    ASSERT_THAT(store_->CreateChunks(chunks), IsOk());
  }

  static std::vector<std::string> Ids(const std::vector<SearchResult>& results) {
    std::vector<std::string> ids;
    for (const auto& r : results) ids.push_back(r.chunk.id);
    return ids;
  }

  base::Result<std::vector<SearchResult>> Search(Retriever& r, SearchOptions o) {
    return r.Search(base::Context::Background(), std::move(o));
  }

  base::testing::ScopedTempDir dir_{"retriever"};
  std::shared_ptr<storage::Storage> store_;
};

TEST_F(RetrieverTest, DefaultsAndTopKZero) {
  Retriever r(store_, nullptr);
  EXPECT_FALSE(r.hybrid());
  EXPECT_EQ(r.threshold(), 0.5);
  EXPECT_EQ(r.rewrite_query_limit(), 3);
  AddDoc("d");
  std::vector<std::string> texts;
  for (int i = 0; i < 8; ++i) texts.push_back("cell number " + std::to_string(i));
  AddChunks("d", texts);
  // top_k is left at 0, so the default of 5 cuts the eight matching chunks.
  auto results = Search(r, {.query = "cell"});
  ASSERT_THAT(results, IsOk());
  EXPECT_EQ(results->size(), 5u);
}

TEST_F(RetrieverTest, KeywordModeMatchesThePhraseOnly) {
  AddDoc("d");
  // d-c1 holds both words but not the phrase, so the store never offers it as a candidate. d-c0
  // matches in spite of its capitals, and d-c2 has each word twice in four tokens.
  AddChunks("d", {"The CELL Membrane holds", "membrane of the cell", "cell membrane cell membrane",
                  "nothing here"});
  Retriever r(store_, nullptr);
  auto results = Search(r, {.query = "cell membrane"});
  ASSERT_THAT(results, IsOk());
  EXPECT_THAT(Ids(*results), UnorderedElementsAre("d-c0", "d-c2"));
  EXPECT_EQ(results->front().chunk.id, "d-c2");  // more occurrences

  // Punctuation only: no tokens, no results, no error.
  auto none = Search(r, {.query = "?!"});
  ASSERT_THAT(none, IsOk());
  EXPECT_TRUE(none->empty());
}

TEST_F(RetrieverTest, KeywordModeWithinOneDocumentRanksEveryChunk) {
  AddDoc("d");
  AddDoc("e");
  AddChunks("d", {"energy flows", "no match", "energy energy"});
  AddChunks("e", {"energy elsewhere"});
  Retriever r(store_, nullptr);
  // No chunk contains this whole phrase, so a search of the entire store would find nothing.
  // Naming the document skips the phrase match and ranks by single tokens: d-c2 has "energy"
  // twice, d-c0 once, and d-c1 has no query token and drops out.
  auto results = Search(r, {.query = "energy of plants", .document_id = "d"});
  ASSERT_THAT(results, IsOk());
  EXPECT_THAT(Ids(*results), ElementsAre("d-c2", "d-c0"));
}

TEST_F(RetrieverTest, HybridFusesVectorAndKeywordRankings) {
  AddDoc("d");
  AddChunks("d", {"cell cell energy", "plant water", "energy rome"});
  auto embedder = std::make_shared<TestEmbedder>();
  Retriever r(store_, embedder);
  // The query's vector is {1, 1, 0, 0, 0}. d-c0 has a cosine of 3 / (√2 · √5), about 0.95. d-c2
  // shares just "energy" and lies at about 0.5, right at the default threshold, but the keyword
  // ranking includes it either way.
  auto results = Search(r, {.query = "cell energy", .top_k = 3});
  ASSERT_THAT(results, IsOk());
  // d-c0 is first by vector and by keyword.
  ASSERT_FALSE(results->empty());
  EXPECT_EQ(results->front().chunk.id, "d-c0");
  // First place in each ranking gives 1/61 twice.
  EXPECT_DOUBLE_EQ(results->front().score, 2.0 / 61);
  // The vector comes back with the chunk, which shows that results carry the full stored record.
  EXPECT_EQ(results->front().chunk.embedding, WordVector("cell cell energy"));
  // d-c1 shares nothing with the query: neither ranking has it.
  EXPECT_THAT(Ids(*results), ElementsAre("d-c0", "d-c2"));
}

TEST_F(RetrieverTest, HybridFallsBackToKeywordsWhenEmbeddingFails) {
  AddDoc("d");
  AddChunks("d", {"cell energy", "energy", "plant"});
  auto failing = std::make_shared<TestEmbedder>(
      [](const std::vector<std::string>&) -> base::Result<std::vector<embedder::Vector>> {
        return base::Fail("embeddings API 500: down");
      });
  Retriever r(store_, failing);
  auto results = Search(r, {.query = "cell energy", .top_k = 1});
  ASSERT_THAT(results, IsOk());
  // A fresh index over the same chunks supplies the expected values. Equal scores show that the
  // fallback returns plain BM25 scores; a fused score for a first place would be 1/61.
  BM25Index fresh = BuildBM25Index(*store_->GetAllChunks());
  auto expected = fresh.Search("cell energy", 1);
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ(results->front().chunk.id, expected.front().chunk.id);
  EXPECT_DOUBLE_EQ(results->front().score, expected.front().score);

  auto empty_vector = std::make_shared<TestEmbedder>(
      [](const std::vector<std::string>&) -> base::Result<std::vector<embedder::Vector>> {
        // A successful call whose vector is empty must take the same fallback as an error.
        return std::vector<embedder::Vector>{{}};
      });
  Retriever r2(store_, empty_vector);
  auto again = Search(r2, {.query = "cell energy", .top_k = 1});
  ASSERT_THAT(again, IsOk());
  EXPECT_DOUBLE_EQ(again->front().score, expected.front().score);
}

TEST_F(RetrieverTest, HybridWithAnotherVectorLengthGivesTheKeywordRankingAlone) {
  AddDoc("d");
  AddChunks("d", {"cell energy", "energy", "plant"});
  auto longer = std::make_shared<TestEmbedder>(
      [](const std::vector<std::string>&) -> base::Result<std::vector<embedder::Vector>> {
        // Seven numbers against the stored five: every chunk is skipped by the vector ranking. The
        // embedding itself succeeded, so this is not the fallback, and the keyword ranking still
        // goes through the fusion.
        return std::vector<embedder::Vector>{{1, 0, 0, 0, 0, 0, 0}};
      });
  Retriever r(store_, longer);
  auto results = Search(r, {.query = "cell energy"});
  ASSERT_THAT(results, IsOk());
  ASSERT_EQ(results->size(), 2u);
  EXPECT_EQ((*results)[0].chunk.id, "d-c0");
  // With one ranking contributing, the scores are the bare rank terms 1/61 and 1/62. "plant"
  // matches no query token and is missing.
  EXPECT_DOUBLE_EQ((*results)[0].score, 1.0 / 61);
  EXPECT_DOUBLE_EQ((*results)[1].score, 1.0 / 62);
}

TEST_F(RetrieverTest, HybridSeesOnlyChunksWithVectors) {
  AddDoc("d");
  // The text matches the query, so the missing vector alone explains the empty hybrid result; the
  // keyword retriever below finds the same chunk.
  AddChunks("d", {"cell energy"}, /*with_vectors=*/false);
  Retriever hybrid(store_, std::make_shared<TestEmbedder>());
  auto results = Search(hybrid, {.query = "cell"});
  ASSERT_THAT(results, IsOk());
  EXPECT_TRUE(results->empty());

  Retriever keyword(store_, nullptr);
  EXPECT_EQ(Search(keyword, {.query = "cell"})->size(), 1u);
}

TEST_F(RetrieverTest, HybridPunctuationQueryIsFoundByItsVector) {
  AddDoc("d");
  AddChunks("d", {"cell", "plant"});
  auto fixed = std::make_shared<TestEmbedder>(
      [](const std::vector<std::string>&) -> base::Result<std::vector<embedder::Vector>> {
        // The query has no tokens, so the keyword ranking is empty and the hit can come only from
        // this vector: cosine 1 with "cell", 0 with "plant", which falls below the threshold of
        // 0.5.
        return std::vector<embedder::Vector>{WordVector("cell")};
      });
  Retriever r(store_, fixed);
  auto results = Search(r, {.query = "?!"});
  ASSERT_THAT(results, IsOk());
  EXPECT_THAT(Ids(*results), ElementsAre("d-c0"));
}

TEST_F(RetrieverTest, ThresholdAndDocumentFilter) {
  AddDoc("d");
  AddDoc("e");
  AddChunks("d", {"cell plant", "plant"});
  AddChunks("e", {"cell"});
  Retriever r(store_, std::make_shared<TestEmbedder>());
  // Cosine of "cell" with "cell plant" is 0.707; with "plant" 0.
  auto strict = Search(r, {.query = "rome", .threshold = 0.9});
  ASSERT_THAT(strict, IsOk());
  // No chunk contains "rome", so neither ranking has an entry. The threshold applies to the vector
  // ranking alone; a keyword match would still have come through.
  EXPECT_TRUE(strict->empty());
  // The chunk in "e" is an exact match, so its absence shows that the filter works. 0.707 passes
  // the default threshold of 0.5.
  auto in_d = Search(r, {.query = "cell", .document_id = "d"});
  ASSERT_THAT(in_d, IsOk());
  EXPECT_THAT(Ids(*in_d), ElementsAre("d-c0"));
  // An unknown document is an empty result, not an error.
  auto unknown = Search(r, {.query = "cell", .document_id = "zzz"});
  ASSERT_THAT(unknown, IsOk());
  EXPECT_TRUE(unknown->empty());
}

TEST_F(RetrieverTest, HugeTopKSaturates) {
  AddDoc("d");
  AddChunks("d", {"cell one", "cell two"});
  // Both modes multiply top_k by ten to size their candidate lists. A wrapped product could turn
  // negative and lose the matches; saturated, it simply asks for everything.
  for (bool hybrid : {false, true}) {
    Retriever r(store_, hybrid ? std::make_shared<TestEmbedder>() : nullptr);
    auto results = Search(r, {.query = "cell", .top_k = INT64_MAX});
    ASSERT_THAT(results, IsOk());
    EXPECT_EQ(results->size(), 2u);
  }
  EXPECT_EQ(SaturatingMul(INT64_MAX / 2, 10), INT64_MAX);
  EXPECT_EQ(SaturatingMul(7, 10), 70);
}

TEST(CosineTest, Cases) {
  EXPECT_DOUBLE_EQ(CosineSimilarity({1, 0}, {1, 0}), 1.0);
  EXPECT_DOUBLE_EQ(CosineSimilarity({1, 0}, {0, 1}), 0.0);
  // Different lengths, empty vectors and a zero vector each give exactly 0, never NaN or a read
  // past the shorter vector.
  EXPECT_DOUBLE_EQ(CosineSimilarity({1, 0}, {1, 0, 0}), 0.0);
  EXPECT_DOUBLE_EQ(CosineSimilarity({}, {}), 0.0);
  EXPECT_DOUBLE_EQ(CosineSimilarity({0, 0}, {1, 1}), 0.0);
  EXPECT_NEAR(CosineSimilarity({1, 1}, {1, 0}), 1 / std::sqrt(2.0), 1e-15);
}

// Hooks recording what they were asked.
struct Evaluator : QAEvaluator {
  explicit Evaluator(std::string q) : quality(std::move(q)) {}
  base::Result<RetrievalQuality> Evaluate(const base::Context&, std::string_view,
                                          const std::vector<SearchResult>&) override {
    // The same verdict comes back whatever the results are, so the chosen corrective branch always
    // runs.
    return quality;
  }
  std::string quality;
};

struct Web : WebSearcher {
  base::Result<std::vector<SearchResult>> Search(const base::Context&, std::string_view,
                                                 int64_t count) override {
    asked = count;
    SearchResult r;
    r.chunk.id = "web-1";
    // Well above the BM25 scores of these tiny texts, so this result sorts first after the merge.
    r.score = 100;
    return std::vector<SearchResult>{r};
  }
  int64_t asked = 0;
};

struct Rewriter : QueryRewriter {
  base::Result<std::vector<std::string>> Rewrite(const base::Context&, std::string_view,
                                                 int64_t limit) override {
    asked = limit;
    // Holds an empty string, the test's own query "cell" and a repeat, so only "energy" should
    // survive as an extra query.
    return std::vector<std::string>{"", "energy", "cell", "energy"};
  }
  int64_t asked = 0;
};

TEST_F(RetrieverTest, UncertainRunsTheQueryAgainWithDetail) {
  AddDoc("d");
  AddChunks("d", {"cell", "cell 详细解释 energy"});
  std::vector<std::string> seen;
  // The second pass searches its two queries on separate threads, and both call the embedder, so
  // `seen` needs a lock.
  std::mutex mu;
  auto embedder = std::make_shared<TestEmbedder>(
      [&](const std::vector<std::string>& texts) -> base::Result<std::vector<embedder::Vector>> {
        std::lock_guard lock(mu);
        seen.push_back(texts.front());
        return std::vector<embedder::Vector>{WordVector(texts.front())};
      });
  Retriever r(store_, embedder);
  r.SetQAEvaluator(std::make_shared<Evaluator>(kQualityUncertain));
  auto results = Search(r, {.query = "cell"});
  ASSERT_THAT(results, IsOk());
  // The first pass embeds "cell". The second, having no rewriter, embeds "cell" again and the
  // variant with the suffix. Those two run in parallel, so their order is not fixed.
  EXPECT_THAT(seen, UnorderedElementsAre("cell", "cell", "cell 详细解释"));
}

TEST_F(RetrieverTest, LowAddsWebResultsAndRewritesRunInParallel) {
  AddDoc("d");
  AddChunks("d", {"cell", "energy"});
  Retriever r(store_, nullptr);
  auto web = std::make_shared<Web>();
  auto rewriter = std::make_shared<Rewriter>();
  r.SetQAEvaluator(std::make_shared<Evaluator>(kQualityLow));
  r.SetWebSearcher(web);
  // A limit of 0 installs the rewriter but keeps the default of 3, which is what the rewriter is
  // then asked for.
  r.SetQueryRewriter(rewriter, 0);
  EXPECT_EQ(r.rewrite_query_limit(), 3);
  auto results = Search(r, {.query = "cell", .top_k = 2});
  ASSERT_THAT(results, IsOk());
  EXPECT_EQ(rewriter->asked, 3);
  // The web searcher is asked for top_k results, not for the number still lacking.
  EXPECT_EQ(web->asked, 2);
  // "cell" and "energy" each find one chunk, and the web result makes three, cut to two. Each
  // chunk is the only candidate for its own query, so the two score alike, and d-c0 coming second
  // also depends on how ties are ordered.
  EXPECT_THAT(Ids(*results), ElementsAre("web-1", "d-c0"));
}

}  // namespace
}  // namespace retrieval::retriever
