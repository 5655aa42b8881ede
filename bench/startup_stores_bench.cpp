// The stores a start opens over a year of data, as the model bootstrap opens
// them: the memory engine on 10,000 facts sealed under its secret, opened and
// keyed, and the notes store on 1,000 notes. Each iteration opens the files
// the earlier ones left, as one start follows the last; the unmarked forms
// take the stores' marks away first, as in files an earlier version wrote.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/fs/utf8_path.h"
#include "base/sqlite/database.h"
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

// Takes the marks out of the fact and episode files, as in files an earlier
// version wrote: the next opening and keying go over every record.
void ForgetMarks(const std::filesystem::path& folder) {
  for (const char* name : {"facts.db", "episodes.db"}) {
    auto db = base::sqlite::Database::Open(folder / base::fs::PathFromUtf8(name));
    if (!db || !(*db)->Lock()->Exec("DELETE FROM store_marks").has_value()) std::abort();
  }
}

// With marks: every start after the first. Without: the one start that
// goes over a file an earlier version wrote.
void OpenAndKeyMemoryEngine(benchmark::State& state, bool marked) {
  base::testing::ScopedTempDir dir{"startup_stores_bench"};
  const std::filesystem::path folder = dir.path() / "memory";
  FillFacts(folder, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (!marked) {
      state.PauseTiming();
      ForgetMarks(folder);
      state.ResumeTiming();
    }
    auto engine = mem::NewEngineAt(folder);
    if (!engine || !(*engine)->SetCryptoKey(kSecret).has_value()) std::abort();
    state.PauseTiming();
    if (!(*engine)->Close().has_value()) std::abort();
    state.ResumeTiming();
  }
}
void BM_OpenAndKeyMemoryEngine(benchmark::State& state) { OpenAndKeyMemoryEngine(state, true); }
void BM_OpenAndKeyMemoryEngineUnmarked(benchmark::State& state) {
  OpenAndKeyMemoryEngine(state, false);
}
BENCHMARK(BM_OpenAndKeyMemoryEngine)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndKeyMemoryEngineUnmarked)->Arg(10000)->Unit(benchmark::kMillisecond);

void OpenNotes(benchmark::State& state, bool marked) {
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
    if (!marked) {
      state.PauseTiming();
      std::filesystem::remove(folder / desktop::note::kWholeMarkName);
      state.ResumeTiming();
    }
    auto notes = desktop::note::NewServiceAt(folder);
    if (!notes) std::abort();
    benchmark::DoNotOptimize(notes);
  }
}
void BM_OpenNotes(benchmark::State& state) { OpenNotes(state, true); }
void BM_OpenNotesUnmarked(benchmark::State& state) { OpenNotes(state, false); }
BENCHMARK(BM_OpenNotes)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenNotesUnmarked)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
