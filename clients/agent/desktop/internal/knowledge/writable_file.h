// A file of the knowledge base open for writing: a document's side files,
// the copy of an imported source and the log. Failures carry the errno
// value (base::fs::SystemError), so callers word them with PathError.
//
// On Windows the file is opened through the wide calls (any name, the
// "\\?\" form past MAX_PATH) and shared for reading, writing and deletion,
// so an open side file never stops a document's folder from being removed.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_WRITABLE_FILE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_WRITABLE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error/error.h"
#include "base/fs/open_file.h"

namespace desktop::knowledge {

class WritableFile {
 public:
  enum class Mode {
    kReplace,  // created when missing, emptied when present
    kAppend,   // created when missing, every write at the end
    kUpdate,   // created when missing, kept as it is; read and written in place
  };

  // Opens `path` (created with owner-only access on POSIX; on Windows the
  // folder's access rules apply). Fails with
  // PathError("open", path, errno).
  static base::Result<WritableFile> Open(const std::filesystem::path& path, Mode mode);

  // The descriptor, for base::fs::WriteAll and the other calls of io.h.
  int fd() const { return fd_.get(); }

  // Up to `size` bytes from `offset`: fewer at the end of the file.
  base::Result<size_t> ReadAt(void* data, size_t size, uint64_t offset) const;
  // All `size` bytes at `offset`.
  base::Status WriteAt(const void* data, size_t size, uint64_t offset);
  base::Status Truncate(uint64_t size);
  base::Result<uint64_t> Size() const;
  // Closes the file; a failure to close is a failure to write.
  base::Status Close() { return fd_.Close(); }

 private:
  explicit WritableFile(int fd) : fd_(fd) {}
  base::fs::ScopedFd fd_;  // closed when the file goes
};

}  // namespace desktop::knowledge

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_WRITABLE_FILE_H_
