/*
 * Binds the settings environment to the real data folder, process variables, random source and
 * standard error. The migration callback passes this same object to MigrateLegacyLLM, and
 * write_file stays unset.
 */
#include "clients/agent/desktop/internal/config/environment.h"

#include <climits>
#include <cstdio>

#include "base/crypto/random.h"
#include "base/process/environment.h"
#include "clients/agent/desktop/internal/config/legacy_migration.h"
#include "clients/agent/desktop/internal/paths/paths.h"

namespace desktop::config {
namespace {

base::Status OpenSslRandom(std::span<unsigned char> out) { return base::crypto::SystemRandom(out); }

void WriteToStandardError(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

const Environment& Environment::System() {
  // Built once and not deleted, so it outlives static destruction. The migration lambda calls
  // System() only when invoked, after this initialization has finished.
  static const Environment* env = new Environment{
      .data_dir = [] { return paths::DataDir(); },
      .get_env = [](const std::string& name) { return base::process::GetEnv(name); },
      .random_bytes = OpenSslRandom,
      .warn = WriteToStandardError,
      .migrate_legacy =
          [](std::string_view file_bytes) { return MigrateLegacyLLM(file_bytes, System()); },
  };
  return *env;
}

}  // namespace desktop::config
