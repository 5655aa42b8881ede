#include "clients/agent/desktop/services/app/update/unzip.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <memory>
#include <string>

#include "base/fs/io.h"
#include "base/fs/path_error.h"

namespace desktop::update {
namespace {

namespace stdfs = std::filesystem;

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// "." and ".." resolved textually, no trailing separator; "" becomes ".".
std::string CleanName(const std::string& name) {
  std::string clean = stdfs::path(name).lexically_normal().generic_string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean.empty() ? "." : clean;
}

base::Status UnsafePath(const std::string& name) {
  return base::Fail(fmt::format("unsafe path in zip: {}", name), base::ErrorKind::kInvalidArgument);
}

}  // namespace

base::Status Unzip(const stdfs::path& archive, const stdfs::path& folder,
                   const UnzipLimits& limits) {
  int zerr = 0;
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(archive.c_str(), ZIP_RDONLY, &zerr));
  if (!z) {
    zip_error_t error;
    zip_error_init_with_code(&error, zerr);
    std::string text = fmt::format("open {}: {}", archive.string(), zip_error_strerror(&error));
    zip_error_fini(&error);
    return base::Fail(std::move(text), base::ErrorKind::kParse);
  }
  std::error_code ec;
  stdfs::create_directories(folder, ec);
  if (ec) return base::Fail(fmt::format("mkdir {}: {}", folder.string(), ec.message()));
  const std::string root = CleanName(folder.string());

  zip_int64_t count = zip_get_num_entries(z.get(), 0);
  if (count < 0 || static_cast<uint64_t>(count) > limits.max_entries) {
    return base::Fail(fmt::format("zip has too many entries ({})", count),
                      base::ErrorKind::kTooLarge);
  }
  uint64_t total = 0;
  std::string buf(128 * 1024, '\0');
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    std::string name = raw ? raw : "";
    std::string clean = CleanName(name);
    if (clean == ".." || clean.starts_with("../") || clean.starts_with("/"))
      return UnsafePath(name);

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    mode_t mode = 0;
    if (zip_file_get_external_attributes(z.get(), static_cast<zip_uint64_t>(i), 0, &opsys,
                                         &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
      mode = static_cast<mode_t>(attributes >> 16);
    }
    // A link could point anywhere; what it would let later entries or the
    // installed program reach is outside the folder's control.
    if (S_ISLNK(mode)) {
      return base::Fail(fmt::format("symbolic link in zip: {}", name),
                        base::ErrorKind::kInvalidArgument);
    }
    const bool is_dir = (!name.empty() && name.back() == '/') || S_ISDIR(mode);
    stdfs::path target = stdfs::path(root) / clean;
    if (is_dir) {
      stdfs::create_directories(target, ec);
      if (ec) return base::Fail(fmt::format("mkdir {}: {}", target.string(), ec.message()));
      continue;
    }
    if (!target.string().starts_with(root + "/")) return UnsafePath(name);
    stdfs::create_directories(target.parent_path(), ec);
    if (ec)
      return base::Fail(fmt::format("mkdir {}: {}", target.parent_path().string(), ec.message()));

    mode_t perm = mode & 0777;
    if (perm == 0) perm = 0644;
    std::unique_ptr<zip_file_t, FileCloser> in(
        zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0));
    if (!in) return base::Fail(fmt::format("open {}: {}", name, zip_strerror(z.get())));
    Fd out{::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, perm)};
    if (out.fd < 0) return base::Fail(base::fs::PathError("open", target, errno));
    for (;;) {
      zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
      if (n < 0) return base::Fail(fmt::format("read {}: {}", name, zip_file_strerror(in.get())));
      if (n == 0) break;
      total += static_cast<uint64_t>(n);
      if (total > limits.max_total_bytes) {
        return base::Fail(fmt::format("zip unpacks to more than {} bytes", limits.max_total_bytes),
                          base::ErrorKind::kTooLarge);
      }
      if (base::Status written =
              base::fs::WriteAll(out.fd, std::string_view(buf.data(), static_cast<size_t>(n)));
          !written.has_value()) {
        return base::Fail(base::fs::PathError("write", target, base::fs::ErrnoOf(written.error())));
      }
    }
    // Set again: the umask narrowed the mode given to open.
    if (::fchmod(out.fd, perm) != 0) return base::Fail(base::fs::PathError("chmod", target, errno));
    int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) return base::Fail(base::fs::PathError("close", target, errno));
  }
  return base::Ok();
}

}  // namespace desktop::update
