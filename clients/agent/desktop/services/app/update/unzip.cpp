#include "clients/agent/desktop/services/app/update/unzip.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "base/fs/directories.h"
#include "base/fs/io.h"
#include "base/fs/path_error.h"
#include "base/fs/utf8_path.h"
#include "base/fs/written_file.h"

namespace desktop::update {
namespace {

namespace stdfs = std::filesystem;

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The file type bits of a Unix mode (S_IFMT and its values, which not every
// system's headers define).
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTypeDir = 0040000;
constexpr uint32_t kTypeLink = 0120000;

// The path with "." and ".." resolved textually and "/" as the separator,
// as UTF-8.
std::string GenericUtf8(const stdfs::path& path) {
  const std::u8string text = path.lexically_normal().generic_u8string();
  return std::string(text.begin(), text.end());
}

// An entry's name cleaned: "/" as the separator, no trailing one; "" becomes
// ".". Archives made on Windows may separate with "\\", and a Windows system
// reads it as one: it separates here on every system. Nothing when the name
// is not text a path can hold.
std::optional<std::string> CleanName(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  std::string clean;
  try {
    clean = GenericUtf8(base::fs::PathFromUtf8(name));
  } catch (const std::exception&) {
    return std::nullopt;  // not UTF-8 where paths are UTF-16
  }
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean.empty() ? "." : clean;
}

// A name that would not stay below the folder: a parent step, a root, or a
// drive ("C:x" and "C:/x" both leave the folder on Windows).
bool LeavesFolder(const std::string& clean) {
  return clean == ".." || clean.starts_with("../") || clean.starts_with("/") ||
         (clean.size() >= 2 && clean[1] == ':');
}

base::Status UnsafePath(const std::string& name) {
  return base::Fail(fmt::format("unsafe path in zip: {}", name), base::ErrorKind::kInvalidArgument);
}

}  // namespace

base::Status Unzip(const stdfs::path& archive, const stdfs::path& folder,
                   const UnzipLimits& limits) {
  int zerr = 0;
  // libzip reads the name as UTF-8 on every system.
  const std::string name_utf8 =
      base::fs::Utf8FromPath(base::fs::SystemPathFromUtf8(base::fs::Utf8FromPath(archive)));
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(name_utf8.c_str(), ZIP_RDONLY, &zerr));
  if (!z) {
    zip_error_t error;
    zip_error_init_with_code(&error, zerr);
    std::string text =
        fmt::format("open {}: {}", base::fs::Utf8FromPath(archive), zip_error_strerror(&error));
    zip_error_fini(&error);
    return base::Fail(std::move(text), base::ErrorKind::kParse);
  }
  RETURN_IF_ERROR(base::fs::CreateDirectories(folder, 0755));
  const std::string root = GenericUtf8(folder);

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
    const std::optional<std::string> cleaned = CleanName(name);
    if (!cleaned || LeavesFolder(*cleaned)) return UnsafePath(name);
    const std::string& clean = *cleaned;

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    uint32_t mode = 0;
    if (zip_file_get_external_attributes(z.get(), static_cast<zip_uint64_t>(i), 0, &opsys,
                                         &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
      mode = attributes >> 16;
    }
    // A link could point anywhere; what it would let later entries or the
    // installed program reach is outside the folder's control.
    if ((mode & kTypeMask) == kTypeLink) {
      return base::Fail(fmt::format("symbolic link in zip: {}", name),
                        base::ErrorKind::kInvalidArgument);
    }
    const bool is_dir = (!name.empty() && (name.back() == '/' || name.back() == '\\')) ||
                        (mode & kTypeMask) == kTypeDir;
    const stdfs::path target = base::fs::PathFromUtf8(root + "/" + clean);
    if (is_dir) {
      RETURN_IF_ERROR(base::fs::CreateDirectories(target, 0755));
      continue;
    }
    if (!GenericUtf8(target).starts_with(root + "/")) return UnsafePath(name);
    RETURN_IF_ERROR(base::fs::CreateDirectories(target.parent_path(), 0755));

    const mode_t perm = (mode & 0777) != 0 ? static_cast<mode_t>(mode & 0777) : 0644;
    std::unique_ptr<zip_file_t, FileCloser> in(
        zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0));
    if (!in) return base::Fail(fmt::format("open {}: {}", name, zip_strerror(z.get())));
    ASSIGN_OR_RETURN(
        base::fs::ScopedFd out,
        base::fs::OpenForWriting(target, {.how = base::fs::CreateMode::kTruncate, .mode = perm}));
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
              base::fs::WriteAll(out.get(), std::string_view(buf.data(), static_cast<size_t>(n)));
          !written.has_value()) {
        return base::Fail(base::fs::PathError("write", target, base::fs::ErrnoOf(written.error())));
      }
    }
    RETURN_IF_ERROR(base::fs::CloseWritten(std::move(out), target));
  }
  return base::Ok();
}

}  // namespace desktop::update
