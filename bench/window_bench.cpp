// The desktop window's costs against a bare WebKitGTK window (the floor):
//   - start to first frame: the real program (zendro-agent, on an empty
//     home folder: a first start) and bench/bare_webview.c, each started as
//     its own process, from the moment it is started to the frame its page
//     says it painted (a console line "zk-frame first <epoch ms>" two
//     animation frames after the page's script ran); for the program also
//     to its first screen (the sign-in screen, "zk-frame screen"). Runs
//     alternate, in turn floor first and program first, and the table gives
//     medians with the quartiles, the range, the median of the ratios of
//     each pair and the machine's load (WINDOW_BENCH_RUNS pairs, 11);
//   - memory after ten idle seconds: proportional set size of a window of
//     our window layer with the real page and of one with an empty page;
//   - bridge event throughput: 20,000 events from four threads into the page
//     (WINDOW_BENCH_IDLE_RUNS runs of those two, 3).
//
// Each window runs in a child process of its own so that one's memory and
// caches do not count for the other. Without a display the program runs
// itself again under xvfb-run and a private session bus.
#include <fcntl.h>
#include <fmt/core.h>
#include <signal.h>
#include <sys/prctl.h>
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
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/fs/utf8_path.h"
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
constexpr int kFramePairs = 11;
constexpr int kIdleRuns = 3;
// Only a guard against a window that never paints.
constexpr auto kFrameLimit = 180s;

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

// Calls `visit` with the id of every process and the fields of its
// /proc/<pid>/stat after the name: state, ppid, pgrp, session, tty, tpgid,
// flags, minflt, cminflt, majflt, cmajflt, utime, stime, ...
template <typename Visit>
void ForEachProcess(Visit visit) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 1));
    visit(pid, fields);
  }
}

// This process and every process below it.
long TreePssKiB() {
  const pid_t self = ::getpid();
  long total = PssKiB(std::to_string(self));
  ForEachProcess([&](const std::string& pid, std::istream& fields) {
    std::string state;
    long ppid = 0;
    if (fields >> state >> ppid && ppid == self) total += PssKiB(pid);
  });
  return total;
}

struct Figures {
  long idle_pss_kib = 0;
  double events_per_second = 0;  // the real page only
};

// Runs one window in this process and writes its figures to `out`.
int RunChild(bool floor, const std::string& out) {
  const fs::path data = fs::temp_directory_path() /
                        base::fs::PathFromUtf8(fmt::format("zk-window-bench-{}", ::getpid()));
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
    while (!app.PageLoaded(*window)) std::this_thread::sleep_for(1ms);
    if (!floor) {
      while (eval("document.body.innerText").find("未登录") == std::string::npos)
        std::this_thread::sleep_for(1ms);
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
  std::ofstream(out) << fmt::format("{} {}\n", figures.idle_pss_kib, figures.events_per_second);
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
  in >> f.idle_pss_kib >> f.events_per_second;
  fs::remove(out);
  if (!in && !in.eof()) return std::nullopt;
  return f;
}

// ---------- start to first frame, of separate processes ----------

// Wall-clock milliseconds: the page's Date.now(), in another process, reads
// the same clock.
double EpochMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Frames {
  double first_ms = 0;
  // The first frame's parts: start to the page's navigation, on to its
  // script running, on to the frame painted.
  double navigation_ms = 0;
  double script_ms = 0;
  double paint_ms = 0;
  double screen_ms = 0;  // the program only
  // Processor time of the process and the processes it started, read when
  // the first frame's line was seen: the work it did, which the machine's
  // load moves far less than the time that work took.
  double cpu_ms = 0;
};

// User and system time, in milliseconds, of every process in process group
// `group`.
double GroupCpuMs(pid_t group) {
  const double tick_ms = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  double total = 0;
  ForEachProcess([&](const std::string&, std::istream& fields) {
    std::string state;
    long ppid = 0, pgrp = 0, skip = 0, utime = 0, stime = 0;
    fields >> state >> ppid >> pgrp;
    for (int i = 0; i < 8; ++i) fields >> skip;
    fields >> utime >> stime;
    if (fields && pgrp == group) total += static_cast<double>(utime + stime) * tick_ms;
  });
  return total;
}

// The epoch milliseconds of the console line
// "zk-frame <name> <painted> <navigation> <moment>" in `output`, if it is
// there yet.
struct FrameLine {
  double painted = 0, navigation = 0, moment = 0;
};
std::optional<FrameLine> FindFrameLine(const std::string& output, std::string_view name) {
  const std::string key = fmt::format("zk-frame {} ", name);
  const size_t at = output.find(key);
  if (at == std::string::npos) return std::nullopt;
  const size_t end = output.find('\n', at);
  if (end == std::string::npos) return std::nullopt;
  std::istringstream in(output.substr(at + key.size(), end - at - key.size()));
  FrameLine line;
  if (!(in >> line.painted >> line.navigation >> line.moment)) return std::nullopt;
  return line;
}

// Starts `program` with a home folder of its own, no way off this machine
// (its proxy is a closed loopback port) and its page's console lines in its
// output; waits for the frame lines, then ends the process and everything it
// started. nullopt when the program ended first or never painted.
std::optional<Frames> MeasureFrames(const std::string& program, bool screen) {
  static int count = 0;
  const fs::path home =
      fs::temp_directory_path() /
      base::fs::PathFromUtf8(fmt::format("zk-window-bench-{}-{}", ::getpid(), ++count));
  fs::create_directories(home);
  const std::string output_path = (home / "output.txt").string();
  const double started = EpochMs();
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::setpgid(0, 0);
    const int fd = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(127);
    ::setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "no_proxy", "NO_PROXY"}) {
      ::unsetenv(name);
    }
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
      ::setenv(name, "http://127.0.0.1:9", 1);
    ::setenv("ZK_PAGE_CONSOLE", "1", 1);
    if (::chdir(home.c_str()) != 0) ::_exit(127);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  Frames frames;
  bool measured = false;
  for (auto deadline = Clock::now() + kFrameLimit; Clock::now() < deadline;) {
    std::ifstream in(output_path);
    const std::string output((std::istreambuf_iterator<char>(in)), {});
    std::optional<FrameLine> first = FindFrameLine(output, "first");
    if (first && frames.cpu_ms == 0) frames.cpu_ms = GroupCpuMs(pid);
    std::optional<FrameLine> shown = screen ? FindFrameLine(output, "screen") : first;
    if (first && shown) {
      frames.first_ms = first->painted - started;
      frames.navigation_ms = first->navigation - started;
      frames.script_ms = first->moment - first->navigation;
      frames.paint_ms = first->painted - first->moment;
      frames.screen_ms = screen ? shown->painted - started : 0;
      measured = true;
      break;
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(5ms);
  }
  // The web processes are in the program's process group; this process is
  // their subreaper, so each of them is waited for before the next start.
  ::kill(-pid, SIGKILL);
  while (::waitpid(-pid, nullptr, 0) > 0) {
  }
  std::error_code ignored;
  fs::remove_all(home, ignored);
  if (!measured) return std::nullopt;
  return frames;
}

// The program's bus name may still be held for a moment by the run before:
// a start that finds it surfaces that window and ends, and is tried again.
std::optional<Frames> MeasureFramesRetrying(const std::string& program, bool screen) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (auto frames = MeasureFrames(program, screen)) return frames;
    std::this_thread::sleep_for(1s);
  }
  return std::nullopt;
}

struct Spread {
  double median = 0, p25 = 0, p75 = 0, min = 0, max = 0;
};

// Quartiles by linear interpolation between the sorted values.
Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  auto at = [&](double q) {
    const double pos = q * static_cast<double>(values.size() - 1);
    const size_t low = static_cast<size_t>(pos);
    const size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (pos - static_cast<double>(low));
  };
  return {at(0.5), at(0.25), at(0.75), values.front(), values.back()};
}

void PrintSpread(std::string_view label, const std::vector<double>& values, int precision) {
  const Spread s = SpreadOf(values);
  fmt::print("{:<44}{:>9.{}f}{:>9.{}f}-{:<9.{}f}{:>9.{}f}-{:.{}f}\n", label, s.median, precision,
             s.p25, precision, s.p75, precision, s.min, precision, s.max, precision);
}

int MeasureFirstFrames(const std::string& program, const std::string& bare, int pairs) {
  std::vector<Frames> ours, floors;
  std::vector<double> loads = {LoadAverage()};
  for (int i = 0; i < pairs; ++i) {
    // In turn floor first and program first: neither always follows the other.
    std::optional<Frames> floor, page;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (i % 2 == 0)) {
        floor = MeasureFramesRetrying(bare, false);
      } else {
        page = MeasureFramesRetrying(program, true);
      }
    }
    if (!floor || !page) {
      fmt::print(stderr, "a window could not be measured ({})\n", !floor ? bare : program);
      return 1;
    }
    ours.push_back(*page);
    floors.push_back(*floor);
    loads.push_back(LoadAverage());
    fmt::print(stderr,
               "pair {}: program {:.0f} ms (screen {:.0f} ms, processor {:.0f} ms), bare window "
               "{:.0f} ms (processor {:.0f} ms)\n",
               i + 1, page->first_ms, page->screen_ms, page->cpu_ms, floor->first_ms,
               floor->cpu_ms);
  }
  auto field = [](const std::vector<Frames>& all, double Frames::*member) {
    std::vector<double> values;
    for (const Frames& f : all) values.push_back(f.*member);
    return values;
  };
  auto ratios = [&](double Frames::*member) {
    std::vector<double> values;
    for (size_t i = 0; i < ours.size(); ++i) values.push_back(ours[i].*member / floors[i].*member);
    return values;
  };
  const Spread load = SpreadOf(loads);
  fmt::print(
      "start to first frame: {} alternated pairs; load average (1 min) {:.1f}-{:.1f}, "
      "median {:.1f}, on {} cores\n",
      pairs, load.min, load.max, load.median, std::thread::hardware_concurrency());
  fmt::print("{:<44}{:>9}{:>19}{:>19}\n", "", "median", "quartiles", "range");
  const struct {
    const char* what;
    double Frames::*member;
  } rows[] = {{"start to first frame (ms)", &Frames::first_ms},
              {"  start to the page's navigation", &Frames::navigation_ms},
              {"  navigation to its script running", &Frames::script_ms},
              {"  script to the frame painted", &Frames::paint_ms},
              {"processor time to first frame (ms)", &Frames::cpu_ms}};
  for (const auto& row : rows) {
    PrintSpread(fmt::format("program: {}", row.what), field(ours, row.member), 0);
    PrintSpread(fmt::format("bare window: {}", row.what), field(floors, row.member), 0);
  }
  PrintSpread("ratio of each pair: first frame", ratios(&Frames::first_ms), 2);
  fmt::print("{:<44}{:>9.2f}\n", "ratio of the medians: first frame",
             SpreadOf(field(ours, &Frames::first_ms)).median /
                 SpreadOf(field(floors, &Frames::first_ms)).median);
  PrintSpread("ratio of each pair: processor time", ratios(&Frames::cpu_ms), 2);
  PrintSpread("program: start to sign-in screen (ms)", field(ours, &Frames::screen_ms), 0);
  return 0;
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

  const fs::path self = fs::read_symlink("/proc/self/exe");
  if (std::getenv("DISPLAY") == nullptr) {
    std::string command = fmt::format(
        "xvfb-run -a -s '-screen 0 1280x1024x24' dbus-run-session -- '{}'", self.string());
    return std::system(command.c_str()) == 0 ? 0 : 1;
  }
  auto count = [](const char* name, int fallback) {
    const char* set = std::getenv(name);
    return set != nullptr && std::atoi(set) > 0 ? std::atoi(set) : fallback;
  };
  // The bench build's program and bare window, beside this one.
  const std::string program =
      (self.parent_path().parent_path() / "clients/agent/desktop/zendro-agent").string();
  const std::string bare = (self.parent_path() / "bare_webview").string();
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (int failed = MeasureFirstFrames(program, bare, count("WINDOW_BENCH_RUNS", kFramePairs)))
    return failed;

  // Alternated runs: a shared machine's load drifts, and each window pays
  // the same drift.
  const int runs = count("WINDOW_BENCH_IDLE_RUNS", kIdleRuns);
  std::vector<Figures> floors, pages;
  std::vector<double> loads = {LoadAverage()};
  for (int i = 0; i < runs; ++i) {
    std::optional<Figures> floor = Measure(self.string(), true);
    std::optional<Figures> page = Measure(self.string(), false);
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
    return SpreadOf(values).median;
  };
  const double page_pss = median(pages, &Figures::idle_pss_kib) / 1024.0;
  const double floor_pss = median(floors, &Figures::idle_pss_kib) / 1024.0;
  fmt::print(
      "\nour window layer with the page and with an empty page: medians of {} alternated "
      "runs; load average (1 min) {:.1f}-{:.1f}\n",
      runs, *std::min_element(loads.begin(), loads.end()),
      *std::max_element(loads.begin(), loads.end()));
  fmt::print("{:<36}{:>12}{:>12}{:>8}\n", "", "page", "empty", "ratio");
  fmt::print("{:<36}{:>12.1f}{:>12.1f}{:>8.2f}\n", "idle memory after 10 s (MiB PSS)", page_pss,
             floor_pss, page_pss / floor_pss);
  fmt::print("{:<36}{:>12.0f}\n", "bridge events per second",
             median(pages, &Figures::events_per_second));
  return 0;
}
