/*
 * Creates, closes and removes temp files through POSIX calls, handing failures of the first two
 * back as errno values.
 */
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "engine/websearch/scratch_file.h"

namespace engine::websearch {

ScratchResult CreateScratchFile(std::string_view stem, std::string_view ext) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  ScratchResult out;
  // The six X's stand directly before the extension, because mkstemps rewrites them in place and
  // skips ext.size() bytes at the end.
  out.file.path = dir.string() + "/" + std::string(stem) + "XXXXXX" + std::string(ext);
  // mkstemps creates the file exclusively with mode 0600.
  out.file.fd = mkstemps(out.file.path.data(), static_cast<int>(ext.size()));
  if (out.file.fd < 0) out.error = errno;
  return out;
}

int CloseScratchFile(int fd) { return ::close(fd) == 0 ? 0 : errno; }

void RemoveScratchFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace engine::websearch
