// Downloading and verifying an update asset over loopback, against curl -o
// followed by sha256sum on the same file in the same run. The server is a
// separate process (python3's http.server) serving the asset from disk, so
// the resident memory measured is the download's own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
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

#include "base/crypto/sha256.h"
#include "clients/agent/desktop/services/app/update/updater.h"

namespace {

namespace stdfs = std::filesystem;
constexpr int64_t kAssetBytes = 200ll << 20;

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

void BM_DownloadAndVerify(benchmark::State& state) {
  char pattern[] = "/tmp/zk-update-bench-XXXXXX";
  stdfs::path root = ::mkdtemp(pattern);
  stdfs::path site = root / "site";
  stdfs::create_directories(site / "agent" / "desktop" / "release");
  std::string sha;
  {
    std::mt19937_64 rng(42);
    std::string block(1 << 20, '\0');
    base::crypto::Sha256 hasher;
    std::ofstream out(site / "asset", std::ios::binary);
    for (int64_t i = 0; i < kAssetBytes / static_cast<int64_t>(block.size()); ++i) {
      for (size_t j = 0; j < block.size(); j += 8) {
        uint64_t r = rng();
        std::memcpy(block.data() + j, &r, 8);
      }
      hasher.Update(block);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    sha = base::crypto::ToHex(hasher.Finish());
  }
  const int port = FreePort();
  const std::string base_url = fmt::format("http://127.0.0.1:{}", port);
  std::ofstream(site / "agent" / "desktop" / "release" / "latest.json") << fmt::format(
      R"({{"version":"v9.0.0","assets":{{"linux-amd64":{{"url":"{}/asset","size":{},"sha256":"{}"}}}}}})",
      base_url, kAssetBytes, sha);
  std::ofstream(root / "velmora") << "program";

  pid_t server = ::fork();
  if (server == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execlp("python3", "python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
             site.c_str(), std::to_string(port).c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Ready once it accepts a connection.
  for (int i = 0; i < 200; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    ::close(fd);
    if (up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  double ours = 0, reference = 0, peak = 0;
  for (auto _ : state) {
    desktop::update::Options o;
    o.stamps.version = "v0.6.38";
    o.stamps.manifest_base = base_url + "/agent/desktop";
    o.proxy = base::http::ProxyMode::kDirect;
    o.platform_key = "linux-amd64";
    o.data_dir = [root]() -> base::Result<stdfs::path> { return root / "data"; };
    o.current_executable = [root]() -> base::Result<stdfs::path> { return root / "velmora"; };
    o.temp_dir = root;
    o.handover_pause = std::chrono::milliseconds(0);
    o.start_helper = [](const stdfs::path&, const std::vector<std::string>&, const stdfs::path&,
                        intptr_t) -> base::Result<int> { return 1; };
    desktop::update::Updater updater(o);
    ResetPeakRss();
    double before = PeakRssMiB();
    auto start = std::chrono::steady_clock::now();
    base::Status st = updater.ApplyUpdate();
    ours = Seconds(start);
    peak = PeakRssMiB() - before;
    if (!st.has_value()) state.SkipWithError(st.error().message().c_str());

    start = std::chrono::steady_clock::now();
    std::string cmd =
        fmt::format("curl -s -o '{}' '{}/asset' && sha256sum '{}' >/dev/null",
                    (root / "curl-asset").string(), base_url, (root / "curl-asset").string());
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl or sha256sum failed");
    reference = Seconds(start);
  }
  state.counters["ours_s"] = ours;
  state.counters["curl_sha256sum_s"] = reference;
  state.counters["ratio"] = ours / reference;
  state.counters["peak_rss_growth_MiB"] = peak;
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  stdfs::remove_all(root);
}
BENCHMARK(BM_DownloadAndVerify)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
