// Transcript store: append rate through the writer and the cost of reading
// the newest page of a long session, on a real file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/transcript/store.h"

namespace {

using engine::transcript::Store;
using engine::types::Message;

class TempFile {
 public:
  TempFile() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "transcript_bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
  }
  ~TempFile() { std::filesystem::remove_all(dir_); }
  std::filesystem::path path() const { return dir_ / "history.db"; }

 private:
  std::filesystem::path dir_;
};

std::unique_ptr<Store> OpenOrDie(const std::filesystem::path& path) {
  auto store = Store::Open(path);
  if (!store) std::abort();
  return std::move(*store);
}

// A turn's worth of typical messages: question, answer with a tool call,
// tool result.
Message Typical(int i) {
  Message m;
  switch (i % 3) {
    case 0:
      m.role = "user";
      m.content = "Explain the second question of yesterday's chemistry drill, step by step.";
      break;
    case 1:
      m.role = "assistant";
      m.content = "Let me look up the question first.";
      m.reasoning_content = "The user wants the worked solution; fetch the question text.";
      m.tool_calls = {{"call_" + std::to_string(i), "question_get",
                       R"({"questionId":18342,"fields":["stem","answer"]})"}};
      break;
    default:
      m.role = "tool";
      m.tool_call_id = "call_" + std::to_string(i - 1);
      m.content = std::string(600, 'x');
      break;
  }
  return m;
}

void BM_AppendThroughWriter(benchmark::State& state) {
  TempFile file;
  auto store = OpenOrDie(file.path());
  const int per_round = static_cast<int>(state.range(0));
  int64_t n = 0;
  for (auto _ : state) {
    for (int i = 0; i < per_round; ++i) {
      if (!store->Push("sess_bench", {Typical(static_cast<int>(n++))})) std::abort();
    }
    if (!store->Flush()) std::abort();  // every message stored before the clock stops
  }
  state.SetItemsProcessed(n);
  state.counters["appends_per_s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AppendThroughWriter)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadLastPage(benchmark::State& state) {
  TempFile file;
  auto store = OpenOrDie(file.path());
  for (int i = 0; i < 10000; i += 100) {
    std::vector<Message> batch;
    for (int j = i; j < i + 100; ++j) batch.push_back(Typical(j));
    if (!store->Push("sess_long", std::move(batch))) std::abort();
  }
  if (!store->Flush()) std::abort();
  const int page_size = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto page = store->LoadPage("sess_long", page_size, 0);
    if (!page || page->messages.empty()) std::abort();
    benchmark::DoNotOptimize(page);
  }
}
// 0 is the default page of 500 messages.
BENCHMARK(BM_LoadLastPage)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
