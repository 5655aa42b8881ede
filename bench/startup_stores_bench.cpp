// The stores a start opens over a year of data, as the model bootstrap opens
// them: the memory engine on 10,000 facts sealed under its secret, opened and
// keyed, and the notes store on 1,000 notes. Each iteration opens the files
// the earlier ones left, as one start follows the last.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/temp_dir.h"
#include "clients/agent/desktop/internal/memory/engine/engine.h"
#include "clients/agent/desktop/internal/note/service.h"

namespace {

namespace mem = desktop::memory;

constexpr char kSecret[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

void FillFacts(const std::filesystem::path& folder, int n) {
  auto engine = mem::NewEngineAt(folder);
  if (!engine || !(*engine)->SetCryptoKey(kSecret).has_value()) std::abort();
  base::Context ctx;
  for (int start = 0; start < n; start += 500) {
    std::vector<mem::FactChange> batch;
    for (int i = start; i < std::min(n, start + 500); ++i) {
      mem::Fact f;
      f.category = i % 2 == 0 ? "weakness" : "preference";
      f.subject = "User";
      f.predicate = "studies_" + std::to_string(i);
      f.object = "revises topic" + std::to_string(i % 24) + " and often misses step " +
                 std::to_string(i % 7) + " of the worked example";
      f.confidence = 0.8;
      f.privacy = "personal";
      batch.push_back({"ADD", std::move(f), ""});
    }
    if (!(*engine)->LockStores().facts()->Apply(ctx, batch).has_value()) std::abort();
  }
  if (!(*engine)->Close().has_value()) std::abort();
}

void BM_OpenAndKeyMemoryEngine(benchmark::State& state) {
  base::testing::ScopedTempDir dir{"startup_stores_bench"};
  const std::filesystem::path folder = dir.path() / "memory";
  FillFacts(folder, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto engine = mem::NewEngineAt(folder);
    if (!engine || !(*engine)->SetCryptoKey(kSecret).has_value()) std::abort();
    state.PauseTiming();
    if (!(*engine)->Close().has_value()) std::abort();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenAndKeyMemoryEngine)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_OpenNotes(benchmark::State& state) {
  base::testing::ScopedTempDir dir{"startup_stores_bench"};
  const std::filesystem::path folder = dir.path() / "notes";
  {
    auto notes = desktop::note::NewServiceAt(folder);
    if (!notes) std::abort();
    for (int i = 0; i < state.range(0); ++i) {
      desktop::note::Body body;
      body.note.title = "Note " + std::to_string(i);
      body.note.syllabus_id = 1;
      body.note.chapter_id = 1 + i % 40;
      body.content = "cells divide by mitosis; revise the phases of note " + std::to_string(i);
      if (!(*notes)->Create(std::move(body))) std::abort();
    }
  }
  for (auto _ : state) {
    auto notes = desktop::note::NewServiceAt(folder);
    if (!notes) std::abort();
    benchmark::DoNotOptimize(notes);
  }
}
BENCHMARK(BM_OpenNotes)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
