// Uploading a 10 MiB picture given as a data address to the platform's image
// store over loopback, against `curl -F file=@image` of the same bytes to the
// same server in the same run. The server is a separate process (python3's
// http.server, reading and dropping the body), so the resident memory
// measured is the upload's own.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "base/context/context.h"
#include "base/text/base64.h"
#include "clients/agent/desktop/internal/tools/platform/image_upload_tool.h"

namespace {

namespace stdfs = std::filesystem;

constexpr char kServer[] = R"py(
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def do_POST(self):
        n = int(self.headers.get('Content-Length', 0))
        while n > 0:
            c = self.rfile.read(min(n, 1 << 20))
            if not c: break
            n -= len(c)
        b = b'{"code":0,"message":"","data":{"path":"/img/1.png"}}'
        self.send_response(200)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(b)))
        self.end_headers()
        self.wfile.write(b)
    def log_message(self, *a): pass
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)py";

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool Listening(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  ::close(fd);
  return up;
}

// Peak resident set since the last reset, in MiB.
double PeakRssMiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}
void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ImageUploadFromDataAddress(benchmark::State& state) {
  char pattern[] = "/tmp/zk-image-bench-XXXXXX";
  stdfs::path root = ::mkdtemp(pattern);
  std::string image = std::string("\x89PNG\r\n\x1a\n", 8);
  image.resize(desktop::tools::kImageLimit);
  std::mt19937_64 rng(7);
  for (size_t i = 8; i + 8 <= image.size(); i += 8) {
    uint64_t v = rng();
    std::memcpy(image.data() + i, &v, 8);
  }
  std::ofstream(root / "image.png", std::ios::binary) << image;

  const int port = FreePort();
  pid_t server = ::fork();
  if (server == 0) {
    ::execlp("python3", "python3", "-c", kServer, std::to_string(port).c_str(), nullptr);
    ::_exit(127);
  }
  for (int i = 0; i < 100 && !Listening(port); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string base_url = fmt::format("http://127.0.0.1:{}", port);
  auto tool = desktop::tools::NewImageUploadTool([base_url] {
    return desktop::tools::PlatformCredentials{base_url, "bench-token"};
  });
  const std::string input =
      R"({"source":"data:image/png;base64,)" + base::text::EncodeBase64(image) + "\"}";
  const double image_mib = static_cast<double>(image.size()) / (1 << 20);
  image.clear();
  image.shrink_to_fit();

  double ours = 0, reference = 0, peak = 0;
  for (auto _ : state) {
    ResetPeakRss();
    double before = PeakRssMiB();
    auto start = std::chrono::steady_clock::now();
    auto result = tool->Execute(base::Context::Background(), input);
    ours = Seconds(start);
    peak = PeakRssMiB() - before;
    if (!result.has_value()) state.SkipWithError(result.error().message().c_str());

    start = std::chrono::steady_clock::now();
    std::string cmd = fmt::format("curl -s -o /dev/null -F 'file=@{}' '{}/api/v1/upload/image'",
                                  (root / "image.png").string(), base_url);
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    reference = Seconds(start);
  }
  state.counters["image_MiB"] = image_mib;
  state.counters["ours_s"] = ours;
  state.counters["curl_s"] = reference;
  state.counters["ratio"] = ours / reference;
  state.counters["peak_rss_growth_MiB"] = peak;
  state.counters["peak_over_image"] = peak / image_mib;
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  stdfs::remove_all(root);
}
BENCHMARK(BM_ImageUploadFromDataAddress)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
