// The crash driver: `crash_driver STORE run` performs acknowledged
// operations on one store until it is killed; `crash_driver STORE verify
// ACKS` checks the store against the acknowledgement log; `crash_driver
// STORE serve [HOME]` does either in a child on each command it reads
// (serve.h). All work in the data folder below the home folder, as the
// program does. scripts/crash runs the loop, scripts/crash-windows the
// Windows build's under Wine.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/fs/utf8_path.h"
#include "base/process/process.h"
#include "clients/agent/desktop/crashloop/acks.h"
#include "clients/agent/desktop/crashloop/modes.h"
#include "clients/agent/desktop/crashloop/serve.h"
#include "clients/agent/desktop/internal/paths/paths.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: crash_driver STORE run | crash_driver STORE verify ACKS | "
               "crash_driver STORE serve [HOME]\nstores:");
  for (const desktop::crashloop::Mode& mode : desktop::crashloop::Modes()) {
    std::fprintf(stderr, " %.*s", static_cast<int>(mode.name.size()), mode.name.data());
  }
  std::fprintf(stderr, "\n");
  return 2;
}

int Report(std::string_view what, const base::Status& status) {
  if (status) return 0;
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(what.size()), what.data(),
               status.error().message().c_str());
  return 1;
}

// Opening the data folder is the program's start: it puts the folder's mode
// right before any store is opened.
int Run(const desktop::crashloop::Mode& mode) {
  base::Result<std::filesystem::path> data = desktop::paths::DataDir();
  if (!data) return Report("data dir", base::Fail(data.error()));
  // Runs started at the same moment draw apart even where random_device
  // answers the same sequence to every process.
  std::random_device device;
  std::seed_seq seed{
      device(), device(),
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
  std::mt19937_64 rng(seed);
  return Report("run", mode.run(*data, rng));
}

int Verify(const desktop::crashloop::Mode& mode, const std::string& acks_path) {
  base::Result<std::filesystem::path> data = desktop::paths::DataDir();
  if (!data) return Report("data dir", base::Fail(data.error()));
  base::Result<desktop::crashloop::AckLines> acks =
      desktop::crashloop::ReadAcks(base::fs::PathFromUtf8(acks_path));
  if (!acks) return Report("verify", base::Fail(acks.error()));
  if (int failed = Report("verify", mode.verify(*data, *acks)); failed != 0) return failed;
  if (int failed = Report("modes", desktop::crashloop::CheckOwnerOnly(*data)); failed != 0) {
    return failed;
  }
  std::printf("ok %zu acknowledged\n", acks->size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Paths arrive as UTF-8 on every system: a profile folder may have any name.
  const std::vector<std::string> args = base::process::ProgramArguments(argc, argv);
  if (args.size() < 2) return Usage();
  const std::string& store = args[0];
  const std::string& action = args[1];
  const desktop::crashloop::Mode* mode = nullptr;
  for (const desktop::crashloop::Mode& m : desktop::crashloop::Modes()) {
    if (m.name == store) mode = &m;
  }
  if (mode == nullptr) return Usage();
  if (action == "run" && args.size() == 2) return Run(*mode);
  if (action == "verify" && args.size() == 3) return Verify(*mode, args[2]);
  if (action == "serve" && (args.size() == 2 || args.size() == 3)) {
    return desktop::crashloop::Serve({
        .store = store,
        .home = args.size() == 3 ? args[2] : "",
        .run = [mode] { return Run(*mode); },
        .verify = [mode](const std::string& acks) { return Verify(*mode, acks); },
    });
  }
  return Usage();
}
