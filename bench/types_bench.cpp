// Token estimate throughput and conversation append cost.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/types/conversation.h"
#include "engine/types/estimate.h"

namespace {

std::string Repeat(std::string_view unit, size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += unit;
  return s;
}

void EstimateText(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(engine::types::HeuristicEstimator(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_EstimateAscii(benchmark::State& state) {
  EstimateText(state, Repeat("The quick brown fox jumps over the lazy dog. ", 1 << 20));
}
void BM_EstimateCjk(benchmark::State& state) {
  EstimateText(state, Repeat("\xe4\xb8\xad\xe6\x96\x87\xe6\xb5\x8b\xe8\xaf\x95", 1 << 20));
}
void BM_EstimateMixed(benchmark::State& state) {
  EstimateText(state,
               Repeat("chemistry \xe5\x8c\x96\xe5\xad\xa6 H2O + NaCl \xe2\x86\x92 ", 1 << 20));
}
BENCHMARK(BM_EstimateAscii);
BENCHMARK(BM_EstimateCjk);
BENCHMARK(BM_EstimateMixed);

// One append onto a conversation that already holds 5,000 messages.
void BM_AppendTo5000(benchmark::State& state) {
  engine::types::Conversation conversation;
  engine::types::Message m;
  m.role = engine::types::kRoleUser;
  m.content = Repeat("question about chapter four ", 400);
  for (int i = 0; i < 5000; ++i) conversation.AddMessage(m);
  std::vector<engine::types::Message> base = conversation.Snapshot();
  int64_t appended = 0;
  for (auto _ : state) {
    conversation.AddMessage(m);
    if (++appended == 1000) {
      state.PauseTiming();
      conversation.ReplaceMessages(base);
      appended = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_AppendTo5000);

}  // namespace
