// The C runtime's descriptors on Windows, opened through the wide-character
// call so that a temp folder under a profile with any name works.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

#include "base/crypto/random.h"
#include "base/fs/utf8_path.h"
#include "engine/websearch/scratch_file.h"

namespace engine::websearch {
ScratchResult CreateScratchFile(std::string_view stem, std::string_view ext) {
  static constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  ScratchResult out;
  if (ec) {
    out.error = ENOENT;
    return out;
  }
  // A name taken already (by chance, or planted) is passed over for another.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<uint8_t, 6> random{};
    if (!base::crypto::SystemRandom(std::span<uint8_t>(random)).has_value()) {
      out.error = EIO;
      return out;
    }
    std::string name(stem);
    for (uint8_t r : random) name += kChars[r % kChars.size()];
    name += ext;
    const std::filesystem::path path = dir / base::fs::PathFromUtf8(name);
    int fd = -1;
    errno_t err =
        _wsopen_s(&fd, path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT,
                  _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (err == 0) {
      out.file = {fd, base::fs::Utf8FromPath(path)};
      return out;
    }
    if (err != EEXIST) {
      out.error = err;
      return out;
    }
  }
  out.error = EEXIST;
  return out;
}

int CloseScratchFile(int fd) { return _close(fd) == 0 ? 0 : errno; }

void RemoveScratchFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(base::fs::PathFromUtf8(path), ec);
}

}  // namespace engine::websearch
