#include "clients/agent/desktop/internal/deps/private_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include "base/fs/io.h"
#include "base/fs/remove_all.h"
#include "base/fs/utf8_path.h"

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace desktop::deps {

namespace fs = std::filesystem;

base::Result<PrivateFile> PrivateFile::Create(const fs::path& parent, std::string_view name,
                                              std::string_view content) {
#ifndef _WIN32
  std::string templ = base::fs::Utf8FromPath(parent / "zk-install-XXXXXX");
  if (::mkdtemp(templ.data()) == nullptr) {  // mode 0700
    return base::Fail(
        "create folder in " + base::fs::Utf8FromPath(parent) + ": " + std::strerror(errno),
        base::ErrorKind::kIo);
  }
  fs::path dir = templ;
  fs::path path = dir / base::fs::PathFromUtf8(name);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    int err = errno;
    (void)base::fs::RemoveAll(dir);
    return base::Fail("create " + base::fs::Utf8FromPath(path) + ": " + std::strerror(err),
                      base::ErrorKind::kIo);
  }
  PrivateFile file(dir, path);
  if (base::Status written = base::fs::WriteAll(fd, content); !written.has_value()) {
    ::close(fd);
    return base::Fail("write " + base::fs::Utf8FromPath(path) + ": " +
                          std::strerror(base::fs::ErrnoOf(written.error())),
                      base::ErrorKind::kIo);
  }
  if (::close(fd) != 0) {
    return base::Fail("write " + base::fs::Utf8FromPath(path) + ": " + std::strerror(errno),
                      base::ErrorKind::kIo);
  }
  return file;
#else
  // The per-user temporary folder on Windows is readable by this user only.
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path dir = parent / base::fs::PathFromUtf8("zk-install-" + std::to_string(rd()) +
                                                   std::to_string(rd()));
    std::error_code ec;
    if (!fs::create_directory(dir, ec)) continue;
    fs::path path = dir / base::fs::PathFromUtf8(name);
    PrivateFile file(dir, path);
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) return base::Fail("write " + base::fs::Utf8FromPath(path), base::ErrorKind::kIo);
    return file;
  }
  return base::Fail("create folder in " + base::fs::Utf8FromPath(parent), base::ErrorKind::kIo);
#endif
}

PrivateFile::PrivateFile(PrivateFile&& other) noexcept
    : dir_(std::move(other.dir_)), path_(std::move(other.path_)) {
  other.dir_.clear();
  other.path_.clear();
}

PrivateFile::~PrivateFile() {
  if (dir_.empty()) return;
  (void)base::fs::RemoveAll(dir_);
}

}  // namespace desktop::deps
