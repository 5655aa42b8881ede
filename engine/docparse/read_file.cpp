#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/docparse/readers.h"

namespace engine::docparse::internal {
namespace {

base::Error FileError(std::string_view op, std::string_view path, int err) {
  base::ErrorKind kind = err == ENOENT ? base::ErrorKind::kNotFound : base::ErrorKind::kIo;
  return base::Error(fmt::format("{} {}: {}", op, path, std::strerror(err)), kind);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

base::Result<std::string> ReadWholeFile(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return base::Fail(FileError("open", path, errno));
  std::string data;
  char buf[1 << 16];
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, f.get());
    data.append(buf, n);
    if (n < sizeof buf) {
      if (std::ferror(f.get())) return base::Fail(FileError("read", path, errno ? errno : EIO));
      break;
    }
  }
  return data;
}

}  // namespace engine::docparse::internal
