// The starter and the started program of the detached-process test.
//   detach_probe parent DIR ARG   starts "child DIR PID ARG" detached (PID:
//                                  its own id) and exits at once
//   detach_probe child DIR PID ARG waits until process PID has ended, then
//                                  writes DIR/outlived: "ended" or "running",
//                                  and ARG on a second line
//   detach_probe                   exits with 3 (a program that fails at start)
#include <filesystem>
#include <fstream>
#include <string>

#include "base/fs/utf8_path.h"
#include "clients/agent/desktop/services/app/update/detached/detached_process.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  using namespace desktop::update;
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "parent" && argc == 4) {
    auto pid = StartDetached(fs::absolute(argv[0]),
                             {"child", argv[2], std::to_string(CurrentProcessId()), argv[3]});
    return pid ? 0 : 1;
  }
  if (mode == "child" && argc == 5) {
    bool ended = WaitForProcessExit(std::stoi(argv[3]), std::chrono::seconds(60));
    fs::path out = base::fs::PathFromUtf8(argv[2]) / "outlived";
    std::ofstream(out.string() + ".tmp") << (ended ? "ended" : "running") << "\n" << argv[4];
    fs::rename(out.string() + ".tmp", out);
    return 0;
  }
  return 3;
}
