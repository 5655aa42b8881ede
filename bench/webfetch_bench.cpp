// Page fetcher text work: extraction and Markdown conversion of a 5 MiB
// page (also three at once), decoding throughput, and splitting and ranking
// the sentences of a 200,000-code-point page.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "base/charset/decode_text.h"
#include "engine/websearch/evidence.h"
#include "engine/websearch/html_text.h"

namespace {

using namespace engine::websearch;

std::string BigPage(size_t bytes) {
  std::string page =
      "<!doctype html><html><head><title>Big</title></head><body>"
      "<nav><a href='/a'>Home</a><a href='/b'>About</a></nav><article>";
  int i = 0;
  while (page.size() < bytes) {
    page += "<h2>Section " + std::to_string(i) +
            "</h2><p>The Earth orbits the Sun, and plants "
            "turn light, water and carbon dioxide into glucose. See <a href='/x" +
            std::to_string(i) +
            "'>notes</a> for <em>details</em>.</p><ul><li>one</li><li>two "
            "<code>x</code></li></ul>";
    ++i;
  }
  page += "</article><footer>Copyright</footer></body></html>";
  return page;
}

const std::string& Page() {
  static const std::string page = BigPage(5 << 20);
  return page;
}

void ExtractAndConvert(const std::string& page) {
  auto article = ExtractArticle(page, "https://bench.example/page");
  if (article.has_value()) {
    benchmark::DoNotOptimize(HtmlToMarkdown(article->html, "https://bench.example/page"));
  } else {
    benchmark::DoNotOptimize(HtmlToMarkdown(page, "https://bench.example/page"));
  }
}

void BM_ExtractAndConvert5MiB(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) ExtractAndConvert(page);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ExtractAndConvert5MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExtractAndConvertThreeAtOnce(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) threads.emplace_back([&] { ExtractAndConvert(page); });
    for (auto& t : threads) t.join();
  }
}
BENCHMARK(BM_ExtractAndConvertThreeAtOnce)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

void BM_DecodeWindows1252(benchmark::State& state) {
  std::string body(4 << 20, 'a');
  for (size_t i = 0; i < body.size(); i += 7) body[i] = '\xE9';
  for (auto _ : state)
    benchmark::DoNotOptimize(base::charset::DecodeText(body, "text/html; charset=latin1"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeWindows1252)->Unit(benchmark::kMillisecond);

void BM_DecodeUtf8Sniffed(benchmark::State& state) {
  std::string body;
  while (body.size() < (4u << 20)) body += "Größe café naïve 光合作用. ";
  for (auto _ : state) benchmark::DoNotOptimize(base::charset::DecodeText(body, "text/html"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeUtf8Sniffed)->Unit(benchmark::kMillisecond);

void BM_SplitAndRank200k(benchmark::State& state) {
  std::string text;
  while (text.size() < 200'000) {
    text += "The Earth orbits the Sun in about 365.25 days. Plants need light to grow well.\n";
  }
  const auto terms = ClaimTermsFrom("The Earth orbits the Sun in 365.25 days");
  for (auto _ : state) {
    benchmark::DoNotOptimize(RankSentences(SplitSentences(text), terms, "orbit of the earth"));
  }
}
BENCHMARK(BM_SplitAndRank200k)->Unit(benchmark::kMillisecond);

}  // namespace
