// The hub: the cost of batching streamed text per delta, and how long
// stopping one session takes while another session's agent is being made
// from a long stored history.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/temp_dir.h"
#include "clients/agent/desktop/internal/agent/agent_testing.h"
#include "clients/agent/desktop/services/bridge/testing/recording_emitter.h"
#include "clients/agent/desktop/services/chat/agent_service.h"
#include "clients/agent/desktop/services/chat/stream_batch.h"
#include "engine/transcript/store.h"

namespace {

namespace fs = std::filesystem;
using desktop::services::AgentService;
using desktop::services::AgentServiceOptions;
using desktop::services::ProviderBundle;
using desktop::services::StreamBatch;

// Deltas of 3 to 20 bytes into a batch whose sink builds the page event and
// hands it to an emitter that drops it. One batch per thread, as one run per
// session.
void BM_BatchDelta(benchmark::State& state) {
  static auto emitter = std::make_shared<desktop::services::testing::NullEmitter>();
  std::atomic<int64_t>* events = new std::atomic<int64_t>(0);
  {
    StreamBatch batch(nullptr, [events](const std::string& text) {
      emitter->Emit("agent:stream:content", base::json::Value::MakeObject(
                                                {{"sessionId", "sess_bench"}, {"content", text}}));
      events->fetch_add(1, std::memory_order_relaxed);
    });
    std::vector<std::string> deltas;
    for (size_t n = 3; n <= 20; ++n) deltas.emplace_back(n, 'x');
    size_t i = 0;
    for (auto _ : state) {
      batch.Add(deltas[i++ % deltas.size()]);
    }
    batch.Flush();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(events->load()), benchmark::Counter::kIsRate);
  delete events;
}
BENCHMARK(BM_BatchDelta)->Threads(1)->Threads(8)->UseRealTime();

// AbortSession on session A while B's agent is made from 10,000 stored
// messages; p50 and p99 of the call in microseconds.
void BM_AbortWhileLoading(benchmark::State& state) {
  base::testing::ScopedTempDir dir{"hub_bench"};
  {
    auto store = engine::transcript::Store::Open(dir.path() / "history.db");
    if (!store) std::abort();
    engine::transcript::SessionMeta meta{.id = "sess_b", .title = "long"};
    if (!(*store)->Create(meta).has_value()) std::abort();
    std::vector<engine::types::Message> rows;
    for (int i = 0; i < 10000; ++i)
      rows.push_back({.role = i % 2 == 0 ? "user" : "assistant",
                      .content = "message " + std::to_string(i) + std::string(200, 'w')});
    if (!(*store)->Push("sess_b", std::move(rows)).has_value()) std::abort();
    if (!(*store)->Close().has_value()) std::abort();
  }
  std::vector<double> micros;
  for (auto _ : state) {
    state.PauseTiming();
    AgentServiceOptions options;
    options.data_dir = [&dir]() -> base::Result<fs::path> { return dir.path(); };
    auto hub = std::make_unique<AgentService>(std::move(options));
    hub->SetProviderFactory(
        [](std::shared_ptr<desktop::agent::ImageGrants> grants) -> base::Result<ProviderBundle> {
          ProviderBundle b;
          b.provider = std::make_shared<desktop::agent::fakes::ScriptedProvider>();
          b.state = std::make_shared<desktop::agent::SessionState>("bench");
          b.image_grants = grants ? grants : std::make_shared<desktop::agent::ImageGrants>();
          return b;
        });
    if (!hub->EnsureAgent("sess_a").has_value()) std::abort();
    auto loading = std::async(std::launch::async, [&] { return hub->EnsureAgent("sess_b"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the load is under way
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(hub->AbortSession("sess_a"));
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    state.PauseTiming();
    if (!loading.get().has_value()) std::abort();
    hub.reset();
    state.ResumeTiming();
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
}
BENCHMARK(BM_AbortWhileLoading)->Iterations(50)->Unit(benchmark::kMicrosecond);

}  // namespace
