// Importing into the knowledge base against a loopback embeddings endpoint
// that answers at once, after 200 ms or after 500 ms per request.
//
// BM_ImportThreePdfsAtOnce: three imports of a generated 300-page PDF at
// once: wall time, peak resident memory and the longest chunk-storing
// transaction (from the knowledge log's "saving chunks" and "saved chunks"
// lines).
//
// BM_ImportBook: one import of a real book-length PDF from Debian's
// documentation packages (octave-doc's octave.pdf, texlive-pictures-doc's
// pgfmanual.pdf, texlive-lang-chinese's ctex.pdf), each run beside
// poppler-cpp's own extraction of the text of every page of the same file,
// the floor no import can beat. Three rounds; the medians of the import, the
// floor and their ratio, the peak resident set of the import alone and the
// time of each indexing stage (from the knowledge log's reports). A
// missing package is installed with apt-get when the bench runs as root
// (ZK_BENCH_INSTALL=0 turns that off); a file still missing is skipped.
//
// The endpoint answers uncompressed from replies built once per batch size,
// in a process of its own, so the figures are the program's, not the test
// server's.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/fs/utf8_path.h"
#include "base/http/client.h"
#include "base/json/reader.h"
#include "base/memory/release.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/knowledge/openai_embedder.h"
#include "clients/agent/desktop/internal/knowledge/service.h"
#include "engine/docparse/testing/document_makers.h"

namespace {

namespace stdfs = std::filesystem;
using base::testing::RecordedRequest;
using base::testing::Reply;
using Clock = std::chrono::steady_clock;

constexpr int kPages = 300;
constexpr int kDim = 1024;
constexpr int kRounds = 3;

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

// The loopback embeddings endpoint: `delay` before each reply, `kDim`
// components per vector. The reply for a batch size is built once; its
// content type is not one the server compresses, so the client's request
// for a compressed reply costs the server nothing.
class Endpoint {
 public:
  explicit Endpoint(std::chrono::milliseconds delay) : delay_(delay) {
    server_.Handle("/v1/embeddings", [this](const RecordedRequest& r) { return Answer(r); });
    // "<most in flight> <requests>" since the last "/stats?reset".
    server_.Handle("/stats", [this](const RecordedRequest& r) {
      Reply reply = Reply::Text(fmt::format("{} {}", most_in_flight_.load(), requests_.load()));
      if (r.query == "reset") {
        most_in_flight_ = 0;
        requests_ = 0;
      }
      return reply;
    });
  }
  int port() const { return server_.port(); }

 private:
  Reply Answer(const RecordedRequest& r) {
    ++requests_;
    const int now = ++in_flight_;
    for (int seen = most_in_flight_.load();
         now > seen && !most_in_flight_.compare_exchange_weak(seen, now);) {
    }
    if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
    size_t n = 0;
    if (auto body = base::json::Parse(r.body)) {
      if (const auto* input = body->Find("input"); input != nullptr && input->is_array()) {
        n = input->AsArray().size();
      }
    }
    std::string body = Body(n);
    --in_flight_;
    return Reply(200)
        .Header("Content-Type", "application/json; charset=utf-8")
        .Body(std::move(body));
  }

  std::string Body(size_t n) {
    std::lock_guard lock(mu_);
    auto [it, fresh] = bodies_.try_emplace(n);
    if (fresh) {
      std::string vector = "[";
      for (int i = 0; i < kDim; ++i) vector += i ? ",0.03125" : "0.03125";
      vector += "]";
      std::string data = "[";
      for (size_t i = 0; i < n; ++i) {
        if (i) data += ",";
        data += fmt::format(R"({{"object":"embedding","index":{},"embedding":{}}})", i, vector);
      }
      data += "]";
      it->second = R"({"object":"list","model":"bench","data":)" + data + "}";
    }
    return it->second;
  }

  const std::chrono::milliseconds delay_;
  base::testing::TestServer server_{base::testing::TestServerOptions{.threads = 16}};
  std::atomic<int> in_flight_{0};
  std::atomic<int> most_in_flight_{0};
  std::atomic<int> requests_{0};
  std::mutex mu_;  // guards bodies_
  std::map<size_t, std::string> bodies_;
};

constexpr int kDelays[] = {0, 200, 500};

// The endpoints, one per delay, run in a child process started before this
// one has any thread: the figures, memory above all, are then the
// program's alone, not the test server's. The child ends with this process.
const std::map<int, int>& EndpointPorts() {
  static const std::map<int, int> ports = [] {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
      ::close(fds[0]);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      std::vector<std::unique_ptr<Endpoint>> endpoints;
      std::string line;
      for (int delay : kDelays) {
        endpoints.push_back(std::make_unique<Endpoint>(std::chrono::milliseconds(delay)));
        line += fmt::format("{} {}\n", delay, endpoints.back()->port());
      }
      if (::write(fds[1], line.data(), line.size()) < 0) std::_Exit(1);
      ::close(fds[1]);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
      text.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    std::map<int, int> out;
    std::istringstream in(text);
    for (int delay = 0, port = 0; in >> delay >> port;) out[delay] = port;
    return out;
  }();
  return ports;
}

std::string EndpointUrl(int delay) {
  return fmt::format("http://127.0.0.1:{}", EndpointPorts().at(delay));
}

struct EndpointStats {
  int most_in_flight = 0;
  int requests = 0;
};

// The endpoint's figures since the last reset; `reset` starts new ones.
EndpointStats Stats(int delay, bool reset) {
  base::http::Client client(base::http::ClientOptions{});
  base::Result<base::http::Response> r =
      client.Do(base::Context::Background(),
                base::http::Request::Get(EndpointUrl(delay) + (reset ? "/stats?reset" : "/stats")));
  EndpointStats stats;
  if (r) std::istringstream(r->body) >> stats.most_in_flight >> stats.requests;
  return stats;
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

// Seconds between the first reports of the indexing stages in the knowledge
// log: parse (parsing to chunked), chunk (chunked to embedding), embed
// (embedding to indexing) and store (indexing to indexed).
std::map<std::string, double> StageSeconds(const stdfs::path& log) {
  std::ifstream in(log);
  std::regex report(R"(\[kb\] \S+ (\d+):(\d+):(\d+\.\d+) progress doc=\S+ stage=(\w+) )");
  std::map<std::string, double> first;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, report)) continue;
    first.try_emplace(m[4], std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]));
  }
  const auto between = [&](const char* from, const char* to) {
    return first.count(from) && first.count(to) ? first[to] - first[from] : 0.0;
  };
  return {{"parse_s", between("parsing", "chunked")},
          {"chunk_s", between("chunked", "embedding")},
          {"embed_s", between("embedding", "indexing")},
          {"store_s", between("indexing", "indexed")}};
}

stdfs::path DataDir() {
  return stdfs::temp_directory_path() /
         base::fs::PathFromUtf8(fmt::format("import-bench-{}", ::getpid()));
}

// A fresh service in a fresh data folder with an embedder of `endpoint`.
std::unique_ptr<desktop::knowledge::Service> OpenService(int delay, benchmark::State& state) {
  const stdfs::path data = DataDir();
  stdfs::remove_all(data);
  auto service = desktop::knowledge::NewService({.data_dir = data});
  if (!service) {
    state.SkipWithError(service.error().message().c_str());
    return nullptr;
  }
  desktop::knowledge::OpenAIEmbedderConfig c;
  c.base_url = EndpointUrl(delay);
  c.model = "bench";
  c.dim = 1536;
  c.max_batch = 100;
  c.input_token_budget = 30000;
  (*service)->SetEmbedder(std::make_shared<desktop::knowledge::OpenAIEmbedder>(c));
  return std::move(*service);
}

void CloseService(std::unique_ptr<desktop::knowledge::Service> service) {
  (void)service->Close();  // ignored on purpose: the folder is removed next
  service.reset();
  stdfs::remove_all(DataDir());
}

void BM_ImportThreePdfsAtOnce(benchmark::State& state) {
  const int delay = static_cast<int>(state.range(0));
  (void)Stats(delay, /*reset=*/true);
  const std::string pdf = Pdf().path();
  double store_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<desktop::knowledge::Service> service = OpenService(delay, state);
    if (!service) return;
    state.ResumeTiming();

    auto out = service->ImportDocuments(base::Context::Background(),
                                        {{pdf, "a", ""}, {pdf, "b", ""}, {pdf, "c", ""}});
    if (!out.status) state.SkipWithError(out.status.error().message().c_str());

    state.PauseTiming();
    store_ms = std::max(store_ms, LongestStoreMs(DataDir() / "logs" / "knowledge.log"));
    state.counters["chunks_per_doc"] =
        static_cast<double>(service->CountChunks(out.documents[0].id).value_or(0));
    CloseService(std::move(service));
    state.ResumeTiming();
  }
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
  state.counters["store_txn_ms"] = store_ms;
  state.counters["most_in_flight"] = Stats(delay, /*reset=*/false).most_in_flight;
}
BENCHMARK(BM_ImportThreePdfsAtOnce)
    ->Arg(0)
    ->Arg(200)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// --- Real books ---

struct Book {
  std::string package;
  std::string file;  // the base name in the package, without a compression suffix
};

const std::vector<Book>& Books() {
  static const std::vector<Book> books = {{"octave-doc", "octave.pdf"},
                                          {"texlive-pictures-doc", "pgfmanual.pdf"},
                                          {"texlive-lang-chinese", "ctex.pdf"}};
  return books;
}

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The installed path of `book`'s file, plain or compressed; empty when absent.
std::string FindInPackage(const Book& book) {
  const std::string listing = Run("dpkg -L " + book.package + " 2>/dev/null");
  std::string found;
  size_t begin = 0;
  while (begin < listing.size()) {
    size_t end = listing.find('\n', begin);
    if (end == std::string::npos) end = listing.size();
    const std::string path = listing.substr(begin, end - begin);
    begin = end + 1;
    const std::string base = path.substr(path.find_last_of('/') + 1);
    if (base == book.file) return path;
    if (base.starts_with(book.file + ".")) found = path;  // .gz, .xz, ...
  }
  return found;
}

// A plain copy of `book`'s file (decompressed when the package ships it
// compressed), the package installed first when allowed; empty when absent.
std::string BookFile(const Book& book) {
  std::string path = FindInPackage(book);
  const char* install = std::getenv("ZK_BENCH_INSTALL");
  if (path.empty() && ::geteuid() == 0 && (install == nullptr || std::string(install) != "0")) {
    std::fprintf(stderr, "installing %s ...\n", book.package.c_str());
    (void)Run("DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends " +
              book.package + " >/dev/null 2>&1");
    path = FindInPackage(book);
  }
  if (path.empty() || path.ends_with(".pdf")) return path;
  const stdfs::path plain = stdfs::temp_directory_path() /
                            base::fs::PathFromUtf8(fmt::format("import-bench-{}", book.file));
  const std::string tool = path.ends_with(".xz") ? "xz" : path.ends_with(".bz2") ? "bzip2" : "gzip";
  if (std::system(fmt::format("{} -dc '{}' > '{}'", tool, path, plain.string()).c_str()) != 0) {
    return "";
  }
  return plain.string();
}

// poppler-cpp alone: the file read into memory and the text of every page,
// as the PDF reader asks for it.
double PopplerSeconds(const std::string& path, size_t* bytes) {
  const Clock::time_point start = Clock::now();
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
  *bytes = 0;
  if (!doc) return 0;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (page) {
      *bytes +=
          page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8().size();
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Starts a fresh peak of the resident set (Linux 4.0 and later) from the
// current one, once the memory freed by the round before went back to the
// system.
void ResetPeakRss() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// VmHWM in MiB.
double PeakRssMiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_ImportBook(benchmark::State& state, std::string path) {
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  const int delay = static_cast<int>(state.range(0));
  (void)Stats(delay, /*reset=*/true);
  std::vector<double> imports, floors, ratios, peaks;
  std::map<std::string, std::vector<double>> stages;
  size_t text_bytes = 0;
  int64_t chunks = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const double floor = PopplerSeconds(path, &text_bytes);
      std::unique_ptr<desktop::knowledge::Service> service = OpenService(delay, state);
      if (!service) return;
      ResetPeakRss();
      const Clock::time_point start = Clock::now();
      desktop::knowledge::ImportOutcome out =
          service->ImportDocument(base::Context::Background(), path, "book", "");
      const double import = std::chrono::duration<double>(Clock::now() - start).count();
      peaks.push_back(PeakRssMiB());
      if (!out.status) {
        state.SkipWithError(out.status.error().message().c_str());
        return;
      }
      chunks = service->CountChunks(out.document.id).value_or(0);
      for (const auto& [stage, seconds] : StageSeconds(DataDir() / "logs" / "knowledge.log")) {
        stages[stage].push_back(seconds);
      }
      CloseService(std::move(service));
      imports.push_back(import);
      floors.push_back(floor);
      ratios.push_back(import / floor);
    }
    state.SetIterationTime(Median(imports));
  }
  state.counters["import_s"] = Median(imports);
  state.counters["poppler_s"] = Median(floors);
  state.counters["ratio"] = Median(ratios);
  for (const auto& [stage, seconds] : stages) state.counters[stage] = Median(seconds);
  state.counters["peak_rss_MiB"] = Median(peaks);
  state.counters["text_MiB"] = static_cast<double>(text_bytes) / (1 << 20);
  state.counters["chunks"] = static_cast<double>(chunks);
  const EndpointStats stats = Stats(delay, /*reset=*/false);
  state.counters["requests"] = static_cast<double>(stats.requests) / kRounds;
  state.counters["most_in_flight"] = stats.most_in_flight;
}

const bool kBooksRegistered = [] {
  base::UseOneHeap();     // as the program does
  (void)EndpointPorts();  // before this process starts any thread
  for (const Book& book : Books()) {
    const std::string path = BookFile(book);
    if (path.empty()) {
      std::fprintf(stderr, "%s not installed (package %s): skipped\n", book.file.c_str(),
                   book.package.c_str());
      continue;
    }
    benchmark::RegisterBenchmark(("BM_ImportBook/" + book.file).c_str(), BM_ImportBook, path)
        ->Arg(0)
        ->Arg(200)
        ->Arg(500)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
