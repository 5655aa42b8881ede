// A file in a fresh folder that only this user can read, removed with the
// folder when the object goes away. Verified installer scripts are run from
// here, so no other user can swap them between the check and the run.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_PRIVATE_FILE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_PRIVATE_FILE_H_

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error/error.h"

namespace desktop::deps {

class PrivateFile {
 public:
  static base::Result<PrivateFile> Create(const std::filesystem::path& parent,
                                          std::string_view name, std::string_view content);
  PrivateFile(PrivateFile&& other) noexcept;
  PrivateFile& operator=(PrivateFile&&) = delete;
  ~PrivateFile();

  const std::filesystem::path& path() const { return path_; }

 private:
  PrivateFile(std::filesystem::path dir, std::filesystem::path path)
      : dir_(std::move(dir)), path_(std::move(path)) {}
  std::filesystem::path dir_;
  std::filesystem::path path_;
};

}  // namespace desktop::deps

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_PRIVATE_FILE_H_
