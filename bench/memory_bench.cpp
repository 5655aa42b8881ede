// Memory engine on real files with sealed objects: the identity context pack
// before every turn (a full-text hit and a query that falls through to the
// LIKE stage), the export of the data screen, a one-fact upsert as the store
// grows, and a two-word fact search.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/temp_dir.h"
#include "clients/agent/desktop/internal/memory/engine/engine.h"

namespace {

namespace mem = desktop::memory;

mem::Fact MakeFact(int i) {
  mem::Fact f;
  f.category = i % 2 == 0 ? "user_profile" : "preference";
  f.subject = "User";
  f.predicate = "p" + std::to_string(i);
  f.object = "studies topic" + std::to_string(i % 100) + " with worked example " +
             std::to_string(i) + " and notes";
  f.confidence = 0.9;
  f.privacy = "personal";
  return f;
}

// An engine keyed with a secret and holding `n` facts.
struct Filled {
  base::testing::ScopedTempDir dir{"memory_bench"};
  std::shared_ptr<mem::Engine> engine;

  explicit Filled(int n) {
    auto opened = mem::NewEngineAt(dir.path() / "memory");
    if (!opened) std::abort();
    engine = *opened;
    if (!engine->SetCryptoKey("bench secret").has_value()) std::abort();
    base::Context ctx;
    for (int start = 0; start < n; start += 1000) {
      std::vector<mem::FactChange> batch;
      for (int i = start; i < std::min(n, start + 1000); ++i) {
        batch.push_back({"ADD", MakeFact(i), ""});
      }
      auto stores = engine->LockStores();
      if (!stores.facts()->Apply(ctx, batch).has_value()) std::abort();
    }
  }
};

void BM_BuildIdentityContextHit(benchmark::State& state) {
  Filled filled(10000);
  base::Context ctx;
  for (auto _ : state) {
    auto pack = filled.engine->BuildIdentityContext(ctx, "topic42 example", 2000);
    if (!pack || pack->facts.empty()) std::abort();
    benchmark::DoNotOptimize(pack);
  }
}
BENCHMARK(BM_BuildIdentityContextHit)->Unit(benchmark::kMillisecond);

void BM_BuildIdentityContextLikeFallThrough(benchmark::State& state) {
  Filled filled(10000);
  base::Context ctx;
  for (auto _ : state) {
    auto pack = filled.engine->BuildIdentityContext(ctx, "nothing stored matches this", 2000);
    if (!pack) std::abort();
    benchmark::DoNotOptimize(pack);
  }
}
BENCHMARK(BM_BuildIdentityContextLikeFallThrough)->Unit(benchmark::kMillisecond);

void BM_ExportJSON(benchmark::State& state) {
  Filled filled(10000);
  base::Context ctx;
  for (auto _ : state) {
    auto json = filled.engine->ExportJSON(ctx);
    if (!json) std::abort();
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_ExportJSON)->Unit(benchmark::kMillisecond);

// One new fact per call; the table grows by the iterations, which stay few
// next to its size.
void BM_ApplyOneFact(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Filled filled(n);
  base::Context ctx;
  int next = n;
  for (auto _ : state) {
    auto stores = filled.engine->LockStores();
    if (!stores.facts()->Apply(ctx, {{"ADD", MakeFact(next++), ""}}).has_value()) std::abort();
  }
}
BENCHMARK(BM_ApplyOneFact)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_SearchTwoWords(benchmark::State& state) {
  Filled filled(20000);
  base::Context ctx;
  mem::FactSearchOptions options;
  options.top_k = 10;
  for (auto _ : state) {
    auto stores = filled.engine->LockStores();
    auto found = stores.facts()->Search(ctx, "topic7 notes", options);
    if (!found || found->empty()) std::abort();
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_SearchTwoWords)->Unit(benchmark::kMillisecond);

}  // namespace
