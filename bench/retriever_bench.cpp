// Hybrid search over 100,000 chunks of 1024-component vectors (texts of about
// 2 KB from a word list): the first query of a retriever (which loads the
// corpus), warm queries, and, as the bound a warm query is held to, one plain
// read of an equal buffer of floats on the same number of threads. Resident
// memory is reported with the corpus loaded.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/fs/utf8_path.h"
#include "base/memory/arena.h"
#include "retrieval/retriever/retriever.h"
#include "retrieval/storage/sqlite_storage.h"

namespace {

namespace stdfs = std::filesystem;
using retrieval::retriever::Retriever;
using retrieval::retriever::RetrieverOptions;

constexpr int kChunks = 100000;
constexpr int kDim = 1024;
constexpr int kDocs = 100;

// Texts are filled to this many bytes (a little more: whole words).
constexpr int kTextBytes = 2000;

template <typename F>
double Seconds(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

unsigned Threads() { return std::max(1u, std::thread::hardware_concurrency()); }

int64_t ResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return 0;
}

// The machine's load over the last minute, printed beside the figures:
// other work on the machine moves them.
double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : 0;
}

// Writes `bytes` into fresh memory on `threads` threads, in huge-page blocks
// as the corpus takes them: what holding that much costs on this machine
// before any reading or indexing (the memory is freed after the clock stops).
double FillFreshMemory(size_t bytes, unsigned threads) {
  std::vector<base::Arena> arenas;
  for (unsigned t = 0; t < threads; ++t) arenas.emplace_back(base::Arena::kHugePage);
  return Seconds([&] {
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        constexpr size_t kPiece = size_t{1} << 20;
        for (size_t done = 0; done < bytes / threads; done += kPiece) {
          std::memset(arenas[t].Allocate(kPiece), 1, kPiece);
        }
      });
    }
  });
}

std::vector<std::string> WordList() {
  static const char* const kStems[] = {
      "cell",   "energy", "enzyme", "membrane", "protein", "acid",  "force",  "motion",
      "charge", "field",  "wave",   "light",    "atom",    "bond",  "river",  "empire",
      "market", "trade",  "poem",   "verse",    "graph",   "limit", "vector", "matrix"};
  std::vector<std::string> words;
  for (const char* s : kStems) {
    for (int i = 0; i < 40; ++i) words.push_back(fmt::format("{}{}", s, i));
  }
  return words;
}

class Embedder : public retrieval::embedder::Embedder {
 public:
  int64_t Dimension() const override { return kDim; }
  base::Result<std::vector<retrieval::embedder::Vector>> Embed(
      const base::Context&, const std::vector<std::string>& texts) override {
    std::mt19937 rng(7);
    std::normal_distribution<float> d;
    std::vector<retrieval::embedder::Vector> out;
    for (size_t t = 0; t < texts.size(); ++t) {
      std::vector<float> v(kDim);
      for (float& x : v) x = d(rng);
      out.push_back(std::move(v));
    }
    return out;
  }
  int64_t MaxBatchSize() const override { return 100; }
  std::string ModelName() const override { return "bench"; }
};

// The store, filled once per process.
struct Corpus {
  stdfs::path dir;
  std::shared_ptr<retrieval::storage::Storage> store;
  double text_bytes = 0;  // of every chunk's text
};

Corpus& Shared() {
  static Corpus* corpus = [] {
    auto* c = new Corpus;
    c->dir = stdfs::temp_directory_path() /
             base::fs::PathFromUtf8(fmt::format("retriever-bench-{}", ::getpid()));
    stdfs::create_directories(c->dir);
    auto opened = retrieval::storage::NewSQLiteStorage(c->dir / "db.sqlite");
    if (!opened) std::abort();
    c->store = std::shared_ptr<retrieval::storage::Storage>(std::move(*opened));
    std::vector<std::string> words = WordList();
    std::mt19937 rng(42);
    std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
    std::normal_distribution<float> comp;
    const int per_doc = kChunks / kDocs;
    for (int d = 0; d < kDocs; ++d) {
      retrieval::storage::Document doc;
      doc.id = fmt::format("doc-{}", d);
      doc.name = doc.file_path = doc.id;
      doc.doc_type = "notes";
      doc.status = "indexed";
      if (!c->store->CreateDocument(doc)) std::abort();
      std::vector<retrieval::storage::Chunk> chunks;
      for (int i = 0; i < per_doc; ++i) {
        retrieval::storage::Chunk ch;
        ch.id = fmt::format("{}-c{}", doc.id, i);
        ch.document_id = doc.id;
        ch.index = i;
        while (ch.text.size() < static_cast<size_t>(kTextBytes)) {
          ch.text += words[pick(rng)];
          ch.text += ' ';
        }
        c->text_bytes += static_cast<double>(ch.text.size());
        ch.embedding.resize(kDim);
        for (float& x : ch.embedding) x = comp(rng);
        chunks.push_back(std::move(ch));
      }
      if (!c->store->CreateChunks(chunks)) std::abort();
    }
    std::atexit([] {
      // Ignored on purpose: the process is ending.
      (void)Shared().store->Close();
      std::error_code ec;
      stdfs::remove_all(Shared().dir, ec);
    });
    return c;
  }();
  return *corpus;
}

const char* kQuery = "enzyme12 membrane3 energy7 light30";

void BM_HybridQueryCold(benchmark::State& state) {
  Corpus& c = Shared();
  for (auto _ : state) {
    Retriever r(c.store, std::make_shared<Embedder>(), RetrieverOptions{.scan_threads = Threads()});
    auto results = r.Search(base::Context::Background(), {.query = kQuery, .top_k = 5});
    if (!results || results->size() != 5) state.SkipWithError("search failed");
    benchmark::DoNotOptimize(results);
  }
}
BENCHMARK(BM_HybridQueryCold)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The part of a cold query that reads the chunks from the file.
void BM_LoadAllChunks(benchmark::State& state) {
  Corpus& c = Shared();
  for (auto _ : state) {
    auto chunks = c.store->GetAllChunks();
    if (!chunks || chunks->size() != kChunks) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(chunks);
  }
}
BENCHMARK(BM_LoadAllChunks)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The part of a cold query that builds the corpus from loaded chunks.
void BM_BuildCorpus(benchmark::State& state) {
  Corpus& c = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    auto chunks = c.store->GetAllChunks();
    if (!chunks) state.SkipWithError("load failed");
    state.ResumeTiming();
    auto corpus = retrieval::retriever::BuildCorpus(*chunks, Threads());
    benchmark::DoNotOptimize(corpus);
    state.PauseTiming();
    corpus.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildCorpus)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_HybridQueryWarm(benchmark::State& state) {
  Corpus& c = Shared();
  const int64_t before = ResidentKiB();
  Retriever r(c.store, std::make_shared<Embedder>(), RetrieverOptions{.scan_threads = Threads()});
  if (!r.Search(base::Context::Background(), {.query = kQuery, .top_k = 5})) {
    state.SkipWithError("warm-up failed");
  }
  state.counters["rss_with_cache_MiB"] = static_cast<double>(ResidentKiB()) / 1024;
  state.counters["cache_MiB"] = static_cast<double>(ResidentKiB() - before) / 1024;
  for (auto _ : state) {
    auto results = r.Search(base::Context::Background(), {.query = kQuery, .top_k = 5});
    benchmark::DoNotOptimize(results);
  }
}
BENCHMARK(BM_HybridQueryWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pass over 410 MB of floats, split over the same threads as the scan.
void BM_PlainReadOfEqualBuffer(benchmark::State& state) {
  std::vector<float> buffer(size_t{kChunks} * kDim, 0.5f);
  const unsigned threads = Threads();
  for (auto _ : state) {
    std::vector<double> sums(threads);
    {
      std::vector<std::jthread> workers;
      const size_t step = (buffer.size() + threads - 1) / threads;
      for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
          const size_t from = std::min(buffer.size(), t * step);
          const size_t to = std::min(buffer.size(), from + step);
          double s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
          size_t i = from;
          for (; i + 8 <= to; i += 8) {
            for (size_t j = 0; j < 8; ++j) s[j] += buffer[i + j];
          }
          for (; i < to; ++i) s[0] += buffer[i];
          sums[t] = s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + s[7];
        });
      }
    }
    benchmark::DoNotOptimize(sums);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size() * sizeof(float)));
}
BENCHMARK(BM_PlainReadOfEqualBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first query of a fresh retriever (reading and indexing the corpus)
// against the store's own read of the same rows by the sqlite3 program,
// alternated in one run; and the memory the corpus then holds against the
// size of the vectors and texts (it keeps the vectors and indexes the texts
// without keeping them). Filling as many bytes of fresh memory as the
// vectors take, on the same threads, is timed beside them: the least a first
// query that keeps the vectors can take, whatever it reads.
void BM_FirstQueryAgainstCliRead(benchmark::State& state) {
  Corpus& c = Shared();
  const std::string cli = fmt::format(
      "sqlite3 '{}' \"SELECT c.id, c.document_id, c.text, c.chunk_index, c.page, c.section, "
      "c.embedding, c.created_at FROM chunks c JOIN documents d ON d.id = c.document_id "
      "WHERE c.embedding IS NOT NULL\" >/dev/null",
      (c.dir / "db.sqlite").string());
  const double vector_bytes = double{kChunks} * kDim * sizeof(float);
  const double kept_bytes = vector_bytes + c.text_bytes;
  std::vector<double> ours, reference, held_mib, fill;
  for (auto _ : state) {
    malloc_trim(0);
    const int64_t before = ResidentKiB();
    {
      Retriever r(c.store, std::make_shared<Embedder>(),
                  RetrieverOptions{.scan_threads = Threads()});
      ours.push_back(Seconds([&] {
        auto results = r.Search(base::Context::Background(), {.query = kQuery, .top_k = 5});
        if (!results || results->size() != 5) std::abort();
      }));
      held_mib.push_back(static_cast<double>(ResidentKiB() - before) / 1024);
    }
    reference.push_back(Seconds([&] {
      if (std::system(cli.c_str()) != 0) std::abort();
    }));
    fill.push_back(FillFreshMemory(static_cast<size_t>(vector_bytes), Threads()));
  }
  const double kept_mib = kept_bytes / (1 << 20);
  state.counters["ours_s"] = Median(ours);
  state.counters["sqlite3_cli_s"] = Median(reference);
  state.counters["ratio"] = Median(ours) / Median(reference);
  state.counters["fresh_fill_s"] = Median(fill);
  state.counters["held_MiB"] = Median(held_mib);
  state.counters["vectors_texts_MiB"] = kept_mib;
  state.counters["held_ratio"] = Median(held_mib) / kept_mib;
  state.counters["load_1m"] = LoadAverage();
}
BENCHMARK(BM_FirstQueryAgainstCliRead)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// A warm hybrid query against a plain float32 dot-product scan of an equal
// buffer on the same threads, alternated in one run.
void BM_WarmQueryAgainstDotScan(benchmark::State& state) {
  Corpus& c = Shared();
  Retriever r(c.store, std::make_shared<Embedder>(), RetrieverOptions{.scan_threads = Threads()});
  if (!r.Search(base::Context::Background(), {.query = kQuery, .top_k = 5})) std::abort();
  std::vector<float> buffer(size_t{kChunks} * kDim, 0.5f);
  std::vector<float> query(kDim, 0.25f);
  const unsigned threads = Threads();
  std::vector<double> ours, reference;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      ours.push_back(Seconds([&] {
        auto results = r.Search(base::Context::Background(), {.query = kQuery, .top_k = 5});
        benchmark::DoNotOptimize(results);
      }));
      reference.push_back(Seconds([&] {
        std::vector<float> scores(kChunks);
        std::vector<std::jthread> workers;
        const size_t step = (kChunks + threads - 1) / threads;
        for (unsigned t = 0; t < threads; ++t) {
          workers.emplace_back([&, t] {
            const size_t from = std::min<size_t>(kChunks, t * step);
            const size_t to = std::min<size_t>(kChunks, from + step);
            for (size_t v = from; v < to; ++v) {
              const float* row = buffer.data() + v * kDim;
              float s = 0;
              for (int i = 0; i < kDim; ++i) s += row[i] * query[i];
              scores[v] = s;
            }
          });
        }
        workers.clear();
        benchmark::DoNotOptimize(scores);
      }));
    }
  }
  state.counters["ours_ms"] = Median(ours) * 1e3;
  state.counters["dot_scan_ms"] = Median(reference) * 1e3;
  state.counters["ratio"] = Median(ours) / Median(reference);
  state.counters["load_1m"] = LoadAverage();
}
BENCHMARK(BM_WarmQueryAgainstDotScan)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
