// The desktop window's costs, measured against a bare web-view window that
// loads an empty page (the floor):
//   - start to first painted frame (two animation frames after the page ran),
//     and for the real page the sign-in screen showing;
//   - memory after ten idle seconds: proportional set size of the program and
//     of its web processes;
//   - bridge event throughput: 20,000 events from four threads into the page.
//
// Medians of alternated runs (WINDOW_BENCH_RUNS, 5), with the machine's load.
//
// Each window runs in a child process of its own so that one's memory and
// caches do not count for the other. Without a display the program runs
// itself again under xvfb-run and a private session bus.
#include <fmt/core.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/window/gtk/gtk_application.h"
#include "clients/agent/desktop/frontend/page_files.h"
#include "clients/agent/desktop/services/app/shell/page_methods.h"
#include "clients/agent/desktop/services/hub/hub.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view kEmptyPage = "<!doctype html><html><body></body></html>";
constexpr int kEvents = 20000;
constexpr int kEmitterThreads = 4;
constexpr int kRuns = 5;

double LoadAverage() {
  double load = 0;
  return ::getloadavg(&load, 1) == 1 ? load : 0;
}

// Proportional set size in KiB of one process, 0 when it cannot be read.
long PssKiB(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/smaps_rollup");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> value;
      return value;
    }
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

// This process and every process below it.
long TreePssKiB() {
  const pid_t self = ::getpid();
  long total = PssKiB(std::to_string(self));
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == self) total += PssKiB(pid);
  }
  return total;
}

struct Figures {
  double first_frame_ms = 0;
  double screen_ms = 0;  // the real page only
  long idle_pss_kib = 0;
  double events_per_second = 0;  // the real page only
};

// Runs one window in this process and writes its figures to `out`.
int RunChild(bool floor, const std::string& out) {
  const Clock::time_point start = Clock::now();
  const fs::path data = fs::temp_directory_path() / fmt::format("zk-window-bench-{}", ::getpid());
  fs::create_directories(data);

  desktop::services::hub::HubOptions hub_options;
  auto data_dir = [data]() -> base::Result<fs::path> { return data; };
  hub_options.agents.data_dir = data_dir;
  hub_options.update.data_dir = data_dir;
  hub_options.env.data_dir = data_dir;
  auto* hub = new desktop::services::hub::Hub(std::move(hub_options));

  base::window::GtkOptions options;
  options.application_id = floor ? "org.zendro.BenchFloor" : "org.zendro.BenchPage";
  options.name = "bench";
  if (floor) {
    options.assets = [](std::string_view) -> std::optional<base::window::Asset> {
      return base::window::Asset{kEmptyPage, "text/html; charset=utf-8"};
    };
  } else {
    options.assets = [](std::string_view path) -> std::optional<base::window::Asset> {
      const base::embed::File* file = desktop::frontend::PageFile(path);
      if (!file) return std::nullopt;
      return base::window::Asset{file->Data(), desktop::frontend::PageMimeType(file->Path())};
    };
    options.calls = desktop::services::shell::GateCalls(*hub);
  }
  options.storage_dir = data / "webview";
  auto created = base::window::GtkApp::Create(std::move(options));
  if (!created) {
    fmt::print(stderr, "{}\n", created.error().message());
    return 1;
  }
  base::window::GtkApp& app = **created;
  if (auto remote = app.Register(); !remote.has_value() || *remote) return 1;
  hub->SetApp(&app, &app.Events());
  auto window = app.NewWindow({.title = "bench", .width = 1100, .height = 760});

  Figures figures;
  std::thread driver([&] {
    auto eval = [&](const std::string& script) {
      auto r = app.EvaluateForTest(*window, script);
      return r ? *r : std::string();
    };
    auto since_start = [&] {
      return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    // Two animation frames after the page's own scripts: a frame has been
    // painted with what they built.
    while (
        eval("(()=>{if(!window.__bench){window.__bench=1;requestAnimationFrame(()=>"
             "requestAnimationFrame(()=>{window.__painted=1}))}return window.__painted===1})()") !=
        "true") {
      std::this_thread::sleep_for(1ms);
    }
    figures.first_frame_ms = since_start();
    if (!floor) {
      while (eval("document.body.innerText").find("未登录") == std::string::npos)
        std::this_thread::sleep_for(1ms);
      figures.screen_ms = since_start();
    }
    std::this_thread::sleep_for(10s);
    figures.idle_pss_kib = TreePssKiB();
    if (!floor) {
      eval(
          "(()=>{const h=window.__zendroHost;const e=h.emit;window.__got=0;"
          "h.emit=(n,p)=>{if(n==='bench:n')window.__got++;else e(n,p)};return 1})()");
      const Clock::time_point sent = Clock::now();
      std::vector<std::thread> emitters;
      for (int t = 0; t < kEmitterThreads; ++t) {
        emitters.emplace_back([&, t] {
          for (int i = 0; i < kEvents / kEmitterThreads; ++i)
            app.Events().Emit("bench:n", fmt::format(R"({{"t":{},"i":{}}})", t, i));
        });
      }
      for (auto& e : emitters) e.join();
      while (eval("window.__got") != std::to_string(kEvents)) std::this_thread::sleep_for(1ms);
      double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
      figures.events_per_second = kEvents / seconds;
    }
    app.Quit();
  });
  auto ran = app.Run();
  driver.join();
  std::ofstream(out) << fmt::format("{} {} {} {}\n", figures.first_frame_ms, figures.screen_ms,
                                    figures.idle_pss_kib, figures.events_per_second);
  std::error_code ignored;
  fs::remove_all(data, ignored);
  std::fflush(nullptr);
  _exit(ran.has_value() ? 0 : 1);  // call threads may still be in the hub
}

std::optional<Figures> Measure(const std::string& self, bool floor) {
  const std::string out = (fs::temp_directory_path() /
                           fmt::format("zk-window-bench-{}-{}.txt", ::getpid(), floor ? 0 : 1))
                              .string();
  std::string command = fmt::format("'{}' --child={} --out='{}' >/dev/null 2>&1", self,
                                    floor ? "floor" : "page", out);
  if (std::system(command.c_str()) != 0) return std::nullopt;
  Figures f;
  std::ifstream in(out);
  in >> f.first_frame_ms >> f.screen_ms >> f.idle_pss_kib >> f.events_per_second;
  fs::remove(out);
  if (!in && !in.eof()) return std::nullopt;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::string child, out;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--child=")) child = arg.substr(8);
    if (arg.starts_with("--out=")) out = arg.substr(6);
  }
  if (!child.empty()) return RunChild(child == "floor", out);

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  if (std::getenv("DISPLAY") == nullptr) {
    std::string command =
        fmt::format("xvfb-run -a -s '-screen 0 1280x1024x24' dbus-run-session -- '{}'", self);
    return std::system(command.c_str()) == 0 ? 0 : 1;
  }
  // Alternated runs: a shared machine's load drifts, and each window pays
  // the same drift.
  int runs = kRuns;
  if (const char* set = std::getenv("WINDOW_BENCH_RUNS"); set != nullptr && std::atoi(set) > 0)
    runs = std::atoi(set);
  std::vector<Figures> floors, pages;
  std::vector<double> loads = {LoadAverage()};
  for (int i = 0; i < runs; ++i) {
    std::optional<Figures> floor = Measure(self, true);
    std::optional<Figures> page = Measure(self, false);
    if (!floor || !page) {
      fmt::print(stderr, "a window could not be measured\n");
      return 1;
    }
    floors.push_back(*floor);
    pages.push_back(*page);
    loads.push_back(LoadAverage());
  }
  auto median = [](const std::vector<Figures>& all, auto field) {
    std::vector<double> values;
    for (const Figures& f : all) values.push_back(static_cast<double>(f.*field));
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  };
  const double page_frame = median(pages, &Figures::first_frame_ms);
  const double floor_frame = median(floors, &Figures::first_frame_ms);
  const double page_pss = median(pages, &Figures::idle_pss_kib) / 1024.0;
  const double floor_pss = median(floors, &Figures::idle_pss_kib) / 1024.0;
  fmt::print("medians of {} alternated runs; load average (1 min) {:.1f}-{:.1f} on {} cores\n",
             runs, *std::min_element(loads.begin(), loads.end()),
             *std::max_element(loads.begin(), loads.end()), std::thread::hardware_concurrency());
  fmt::print("{:<36}{:>12}{:>12}{:>8}\n", "", "page", "floor", "ratio");
  fmt::print("{:<36}{:>12.0f}{:>12.0f}{:>8.2f}\n", "start to first frame (ms)", page_frame,
             floor_frame, page_frame / floor_frame);
  fmt::print("{:<36}{:>12.0f}\n", "start to sign-in screen (ms)",
             median(pages, &Figures::screen_ms));
  fmt::print("{:<36}{:>12.1f}{:>12.1f}{:>8.2f}\n", "idle memory after 10 s (MiB PSS)", page_pss,
             floor_pss, page_pss / floor_pss);
  fmt::print("{:<36}{:>12.0f}\n", "bridge events per second",
             median(pages, &Figures::events_per_second));
  return 0;
}
