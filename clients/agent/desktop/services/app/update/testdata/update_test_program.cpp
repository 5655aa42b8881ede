// A stand-in for the desktop program in the update tests: the process entry's
// update modes, with the version stamp and a loopback manifest base taken
// from the environment; in the desktop mode it exits with the code
// ZK_UPDATE_TEST_DESKTOP_EXIT names (default 0). ZK_UPDATE_TEST_START_GRACE_MS
// sets how long the helper watches the relaunched program: a sanitizer build
// on a loaded machine can take longer than the default to start and fail.
// With ZK_UPDATE_TEST_REFUSE_INSTALL set the helper can never move the new
// file into place, as when a virus scanner keeps it open without sharing its
// deletion; with ZK_UPDATE_TEST_REFUSE_RESTORE set it can never rename the
// previous version back from ".old". The desktop mode writes what it would
// tell the user about the last update, and the path the next update would
// replace, into the file ZK_UPDATE_TEST_DESKTOP_MARKER names.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/fs/utf8_path.h"
#include "base/fs/written_file.h"
#include "base/process/process.h"
#include "clients/agent/desktop/services/app/update/modes.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = base::process::ProgramArguments(argc, argv);
  desktop::update::Options options;
  options.proxy = base::http::ProxyMode::kDirect;
  if (const char* v = std::getenv("ZK_UPDATE_TEST_VERSION")) options.stamps.version = v;
  if (const char* base = std::getenv("ZK_UPDATE_TEST_MANIFEST_BASE")) {
    std::string b = base;
    if (!b.starts_with("http://127.0.0.1:")) {
      std::fprintf(stderr, "test program: manifest base must be a loopback address\n");
      return 70;
    }
    options.stamps.manifest_base = b;
  }
  desktop::update::HelperOptions helper_options;
  if (const char* ms = std::getenv("ZK_UPDATE_TEST_START_GRACE_MS")) {
    helper_options.start_grace = std::chrono::milliseconds(std::atoi(ms));
  }
  const bool refuse_install = std::getenv("ZK_UPDATE_TEST_REFUSE_INSTALL") != nullptr;
  const bool refuse_restore = std::getenv("ZK_UPDATE_TEST_REFUSE_RESTORE") != nullptr;
  if (refuse_install || refuse_restore) {
    helper_options.rename_limit = std::chrono::milliseconds(300);
    helper_options.rename = [refuse_install, refuse_restore](
                                const std::filesystem::path& from,
                                const std::filesystem::path& to) -> base::Status {
      if ((refuse_install && from.extension() == ".new") ||
          (refuse_restore && from.extension() == ".old")) {
        return base::Fail("rename: the file is in use");
      }
      return base::fs::Rename(from, to);
    };
  }
  if (auto code = desktop::update::RunUpdateModes(args, options, std::move(helper_options))) {
    return *code;
  }
  desktop::update::CleanupUpdateLeftovers();
  std::puts("desktop");
  if (const char* marker = std::getenv("ZK_UPDATE_TEST_DESKTOP_MARKER")) {
    desktop::update::Updater updater(options);
    auto last = updater.GetLastUpdateResult();
    auto target = updater.UpdateTargetPath();
    if (std::FILE* f = std::fopen(marker, "w")) {
      std::fprintf(f, "%s %s\n%s\n", options.stamps.version.c_str(),
                   last ? last->note.c_str() : "no update result",
                   target ? base::fs::Utf8FromPath(*target).c_str() : "no update target");
      std::fclose(f);
    }
  }
  // As the desktop program that cannot open its display: it fails after its
  // start-up clean-up.
  if (const char* code = std::getenv("ZK_UPDATE_TEST_DESKTOP_EXIT")) return std::atoi(code);
  return 0;
}
