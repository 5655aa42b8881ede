// The disk access of the file tools: whole-file and leading-bytes reads,
// folder creation, and the one-rename replacement of a file that keeps its
// permission bits. Errors read "op path: cause" (base/fs/path_error.h).
#ifndef ENGINE_TOOLS_FILE_FILE_IO_H_
#define ENGINE_TOOLS_FILE_FILE_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error/error.h"

namespace engine::tools {

// Permission bits of a file that `WriteFileAtomic` creates.
inline constexpr mode_t kNewFileMode = 0644;
// Permission bits of the folders the write tool creates (less the umask).
inline constexpr mode_t kNewDirMode = 0755;

// What StatFile tells of a file, after links.
struct FileInfo {
  bool is_dir = false;
  uint64_t size = 0;  // 0 for what is neither a file nor a folder
  mode_t mode = 0;    // permission bits
};

// The file or folder at `path` (UTF-8), following links. Fails with
// "stat PATH: cause", of kind kNotFound when nothing is there.
base::Result<FileInfo> StatFile(const std::string& path);

// The whole content of the file at `path`. A pipe, socket or device fails
// with "read PATH: not a regular file" without being read; a folder fails
// with the system's "is a directory".
base::Result<std::string> ReadWholeFile(const std::string& path);

// Up to the first `n` bytes of the file at `path`, through an open of its own;
// fails only when the file cannot be opened or is a pipe, socket or device.
// A read error ends the bytes early.
base::Result<std::string> ReadHead(const std::string& path, size_t n);

// Replaces the file at `path` with `data` through a new temporary file beside
// it and one rename. The result has the permission bits of the file it
// replaces (following a symbolic link to read them), or `kNewFileMode`. On
// failure the target is untouched and the temporary file is gone.
base::Status WriteFileAtomic(const std::string& path, std::string_view data);

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_FILE_FILE_IO_H_
