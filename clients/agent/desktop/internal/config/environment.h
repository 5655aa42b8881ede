// What the settings file needs from the process: where the data folder is, the
// environment, a random source, where warnings go and the legacy migration.
// System() gives the real ones; tests pass their own.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_CONFIG_ENVIRONMENT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_CONFIG_ENVIRONMENT_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error/error.h"

namespace desktop::config {

struct Environment {
  // The folder of the settings file.
  std::function<base::Result<std::filesystem::path>()> data_dir;
  // A variable of the process environment, empty optional when unset.
  std::function<std::optional<std::string>(const std::string& name)> get_env;
  // Fills the buffer from a cryptographic random source.
  std::function<base::Status(std::span<unsigned char> out)> random_bytes;
  // Receives each warning line whole ("warning: ...\n").
  std::function<void(std::string_view line)> warn;
  // Moves the legacy model settings ("llm_" keys) found in the file's bytes
  // into the provider settings files; true when it moved something, after
  // which Load drops those keys and saves. Unset: no migration runs and the
  // legacy keys are kept in the file like any other unknown key.
  std::function<base::Result<bool>(std::string_view file_bytes)> migrate_legacy;
  // Writes the settings file's bytes in one step. Unset: an atomic
  // owner-only replace of the file (tests set it to make a write fail).
  std::function<base::Status(const std::filesystem::path& path, std::string_view bytes)> write_file;

  // The data folder of the paths package, the process environment, OpenSSL's
  // random source, standard error and MigrateLegacyLLM on that data folder.
  static const Environment& System();
};

}  // namespace desktop::config

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_CONFIG_ENVIRONMENT_H_
