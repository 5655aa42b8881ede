// The passage finder on a long stored text, and one four-query search
// against fixture providers that answer after 200 ms (three calls in flight:
// two rounds).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/test_server.h"
#include "engine/websearch/client.h"
#include "engine/websearch/find.h"
#include "engine/websearch/tavily_provider.h"

namespace {

namespace ws = engine::websearch;

// About 200,000 code points in about 2,000 paragraphs of mixed words, a few
// accented.
const std::string& LongText() {
  static const std::string text = [] {
    const std::vector<std::string> words = {"cell",        "membrane",
                                            "osmosis",     "water",
                                            "potential",   "gradient",
                                            "solute",      "turgor",
                                            "plasmolysis", "vacuole",
                                            "protein",     "channel",
                                            "diffusion",   "r\xc3\xa9sum\xc3\xa9",
                                            "energy",      "glucose",
                                            "enzyme",      "substrate",
                                            "rate",        "temperature"};
    std::mt19937 rng(11);
    std::string out;
    size_t runes = 0;
    while (runes < 200'000) {
      for (int w = 0; w < 14; ++w) {
        const std::string& word = words[rng() % words.size()];
        out += word;
        out += ' ';
        runes += word.size() + 1;
      }
      out += ".\n\n";
      runes += 3;
    }
    return out;
  }();
  return text;
}

void BM_FindFuzzyTenTerms(benchmark::State& state) {
  const std::string& text = LongText();
  const std::vector<std::string> terms = {
      "osmotic potential",     "plasmolysis vacuole", "membrane proteins",  "glucose energy",
      "enzyme substrate rate", "turgor pressure",     "diffusion gradient", "water channel",
      "temperature rate",      "solute concentration"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(ws::Find(text, terms, ws::FindMode::kFuzzy, 0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindFuzzyTenTerms)->Unit(benchmark::kMillisecond);

void BM_FindCaseInsensitiveLiteral(benchmark::State& state) {
  const std::string& text = LongText();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ws::Find(text, {"Plasmolysis Vacuole"}, ws::FindMode::kCaseInsensitive, 0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindCaseInsensitiveLiteral)->Unit(benchmark::kMillisecond);

void BM_SearchFourQueriesSlowProvider(benchmark::State& state) {
  base::testing::TestServerOptions o;
  o.threads = 8;
  base::testing::TestServer server(o);
  server.Handle("/search", [](const base::testing::RecordedRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return base::testing::Reply::Json(
        R"({"results":[{"title":"T","url":"https://r.example/","content":"snippet"}]})");
  });
  auto client = ws::NewClient({[&](ws::ClientSettings& s) {
    s.providers = {ws::NewTavilyProvider("k", {ws::WithEndpoint(server.Url("/search"))})};
  }});
  for (auto _ : state) {
    auto got = client->Search(base::Context::Background(),
                              ws::SearchRequest{.queries = {"a", "b", "c", "d"}});
    if (!got.has_value()) state.SkipWithError(got.error().message().c_str());
  }
}
BENCHMARK(BM_SearchFourQueriesSlowProvider)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
