// The agent loop: early dispatch of parallel read-only calls, and the fixed
// cost of one round with many registered tools.
#include <benchmark/benchmark.h>

#include <thread>

#include "base/log/log.h"
#include "engine/loop/agent.h"
#include "engine/tools/registry.h"

namespace {

const bool kQuiet = [] {
  base::log::SetLevel(base::log::Level::kWarn);
  return true;
}();

using namespace std::chrono_literals;
using engine::provider::StreamChunk;

// Streams one scripted reply per request: `calls` complete calls of the read
// tool in the first reply, a plain answer in the next.
class BenchProvider : public engine::provider::Provider {
 public:
  explicit BenchProvider(int calls) : calls_(calls) {}
  base::Result<engine::provider::MessageResponse> CreateMessage(
      const base::Context&, const engine::provider::MessageRequest&) override {
    return engine::provider::MessageResponse{};
  }
  base::Result<engine::provider::ChunkStream> CreateMessageStream(
      const base::Context&, const engine::provider::MessageRequest& request) override {
    auto stream = std::make_shared<engine::provider::ChunkChannel>(64);
    bool first = request.messages.back().role == "user";
    std::vector<StreamChunk> chunks;
    if (first) {
      for (int i = 0; i < calls_; ++i) {
        chunks.push_back({.tool_call = engine::provider::ToolCall{"c" + std::to_string(i), "read",
                                                                  R"({"path":"a"})"}});
      }
    } else {
      chunks.push_back({.content = "done"});
    }
    chunks.push_back({.finish_reason = "stop", .done = true});
    for (auto& c : chunks) stream->Send(std::move(c));
    stream->Close();
    return stream;
  }
  std::string GetModel() const override { return "bench"; }
  std::string GetProviderName() const override { return "bench"; }
  bool SupportsTools() const override { return true; }

 private:
  int calls_;
};

class SlowRead : public engine::tools::BaseTool {
 public:
  explicit SlowRead(std::chrono::milliseconds d)
      : BaseTool("read", "Reads a file.", R"({"type":"object"})"), delay_(d) {}
  base::Result<std::string> Execute(const base::Context&, std::string_view) override {
    std::this_thread::sleep_for(delay_);
    return std::string("contents");
  }

 private:
  std::chrono::milliseconds delay_;
};

class Silent : public engine::provider::StreamCallbackAdapter {};

// Eight complete read-only calls of 50 ms each: run early and side by side,
// the tool phase takes about 50 ms rather than 400 ms.
void BM_EightParallelReads(benchmark::State& state) {
  auto registry = std::make_shared<engine::tools::Registry>();
  (void)registry->Register(
      engine::tools::ToolInfo{std::make_shared<SlowRead>(50ms), "file", {"*"}});
  auto provider = std::make_shared<BenchProvider>(8);
  for (auto _ : state) {
    auto agent = engine::loop::BaseAgent::New({.provider = provider, .tool_registry = registry});
    Silent cb;
    auto result = (*agent)->RunWithCallback(base::Context::Background(), "read eight files", cb);
    benchmark::DoNotOptimize(result);
  }
  state.counters["serial_ms"] = 8 * 50;
}
BENCHMARK(BM_EightParallelReads)->Unit(benchmark::kMillisecond)->UseRealTime();

// One round with 150 registered tools: prompt build, schema serialisation for
// the request estimate, and the request itself, against a provider that
// answers at once.
void BM_RoundWith150Tools(benchmark::State& state) {
  auto registry = std::make_shared<engine::tools::Registry>();
  std::string schema =
      R"({"type":"object","properties":{"id":{"type":"integer","description":"Record id."},)"
      R"("fields":{"type":"array","items":{"type":"string"}}},"required":["id"]})";
  for (int i = 0; i < 150; ++i) {
    class Named : public engine::tools::BaseTool {
     public:
      using BaseTool::BaseTool;
      base::Result<std::string> Execute(const base::Context&, std::string_view) override {
        return std::string();
      }
    };
    (void)registry->Register(engine::tools::ToolInfo{
        std::make_shared<Named>("tool_" + std::to_string(i),
                                "Reads or changes records of kind " + std::to_string(i) + ".",
                                schema),
        "",
        {"*"}});
  }
  auto provider = std::make_shared<BenchProvider>(0);
  auto agent = engine::loop::BaseAgent::New({.provider = provider, .tool_registry = registry});
  for (auto _ : state) {
    Silent cb;
    (*agent)->GetConversation().Clear();
    auto result = (*agent)->RunWithCallback(base::Context::Background(), "hello", cb);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_RoundWith150Tools)->Unit(benchmark::kMicrosecond);

}  // namespace
