// Three imports of a 300-page PDF at once, against a loopback embeddings
// endpoint answering at once and after 200 ms per request: wall time, peak
// resident memory and the longest chunk-storing transaction (from the
// knowledge log's "saving chunks" and "saved chunks" lines).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/fs/utf8_path.h"
#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/knowledge/openai_embedder.h"
#include "clients/agent/desktop/internal/knowledge/service.h"
#include "engine/docparse/testing/document_makers.h"

namespace {

namespace stdfs = std::filesystem;
using base::testing::RecordedRequest;
using base::testing::Reply;

constexpr int kPages = 300;
constexpr int kDim = 1024;

const engine::docparse::testing::TempFile& Pdf() {
  static const auto* file = [] {
    std::vector<engine::docparse::testing::PdfPage> pages(kPages);
    for (int p = 0; p < kPages; ++p) {
      for (int l = 0; l < 45; ++l) {
        pages[p].lines.push_back(fmt::format(
            "Page {} line {}: enzymes, membranes and the transport of ions across cells {}.", p, l,
            p * 45 + l));
      }
    }
    return new engine::docparse::testing::TempFile(".pdf",
                                                   engine::docparse::testing::MakePdf(pages));
  }();
  return *file;
}

Reply Answer(const RecordedRequest& r, std::chrono::milliseconds delay) {
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  size_t n = 0;
  if (auto body = base::json::Parse(r.body)) {
    if (const auto* input = body->Find("input"); input != nullptr && input->is_array()) {
      n = input->AsArray().size();
    }
  }
  std::string data = "[";
  std::string vector = "[";
  for (int i = 0; i < kDim; ++i) vector += i ? ",0.03125" : "0.03125";
  vector += "]";
  for (size_t i = 0; i < n; ++i) {
    if (i) data += ",";
    data += fmt::format(R"({{"object":"embedding","index":{},"embedding":{}}})", i, vector);
  }
  data += "]";
  return Reply::Json(R"({"object":"list","model":"bench","data":)" + data + "}");
}

// Microseconds between each document's "saving chunks" and "saved chunks"
// log lines; the longest.
double LongestStoreMs(const stdfs::path& log) {
  std::ifstream in(log);
  std::string line;
  std::regex stamp(
      R"(\[kb\] \S+ (\d+):(\d+):(\d+\.\d+) IndexDocument (saving|saved) chunks doc=(\S+))");
  std::map<std::string, double> started;
  double longest = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, stamp)) continue;
    double t = std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]);
    if (m[4] == "saving") {
      started[m[5]] = t;
    } else if (started.count(m[5])) {
      longest = std::max(longest, (t - started[m[5]]) * 1000);
    }
  }
  return longest;
}

void BM_ImportThreePdfsAtOnce(benchmark::State& state) {
  const std::chrono::milliseconds delay(state.range(0));
  base::testing::TestServer server(base::testing::TestServerOptions{.threads = 8});
  server.Handle("/v1/embeddings", [delay](const RecordedRequest& r) { return Answer(r, delay); });
  const std::string pdf = Pdf().path();
  double store_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const stdfs::path data = stdfs::temp_directory_path() /
                             base::fs::PathFromUtf8(fmt::format("import-bench-{}", ::getpid()));
    stdfs::remove_all(data);
    auto service = desktop::knowledge::NewService({.data_dir = data});
    if (!service) {
      state.SkipWithError(service.error().message().c_str());
      return;
    }
    desktop::knowledge::OpenAIEmbedderConfig c;
    c.base_url = server.Url();
    c.model = "bench";
    c.dim = 1536;
    c.max_batch = 100;
    c.input_token_budget = 30000;
    (*service)->SetEmbedder(std::make_shared<desktop::knowledge::OpenAIEmbedder>(c));
    state.ResumeTiming();

    auto out = (*service)->ImportDocuments(base::Context::Background(),
                                           {{pdf, "a", ""}, {pdf, "b", ""}, {pdf, "c", ""}});
    if (!out.status) state.SkipWithError(out.status.error().message().c_str());

    state.PauseTiming();
    store_ms = std::max(store_ms, LongestStoreMs(data / "logs" / "knowledge.log"));
    state.counters["chunks_per_doc"] =
        static_cast<double>((*service)->CountChunks(out.documents[0].id).value_or(0));
    (void)(*service)->Close();  // ignored on purpose: the folder is removed next
    stdfs::remove_all(data);
    state.ResumeTiming();
  }
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
  state.counters["store_txn_ms"] = store_ms;
}
BENCHMARK(BM_ImportThreePdfsAtOnce)
    ->Arg(0)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace
