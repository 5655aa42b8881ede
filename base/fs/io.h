// Whole reads and writes on a file descriptor, retried after EINTR and short
// transfers, so callers never write that loop again.
//
// Failures carry the errno value as a SystemError detail and the system's
// text as their message, so callers word the error themselves
// (PathError("write", path, ErrnoOf(error))).
#ifndef BASE_FS_IO_H_
#define BASE_FS_IO_H_

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "base/error/error.h"

namespace base::fs {

// The errno value of a failed system call.
struct SystemError {
  int code = 0;
};

// The error of a failed system call: the system's text for `err`, the value
// itself as a SystemError, and kind kNotFound for ENOENT (kIo otherwise).
Error SystemCallError(int err);

// The errno value in the error's chain, or EIO when it has none.
int ErrnoOf(const Error& error);

// The disk, or the user's quota on it, had no room (ENOSPC or EDQUOT in the
// error's chain).
bool IsOutOfSpace(const Error& error);

// Writes every byte of `data` to `fd`.
Status WriteAll(int fd, std::string_view data);

// Appends what `fd` holds to `out` until end of file or until `out` holds
// `limit` bytes. The bytes read before a failure stay in `out`.
Status ReadInto(int fd, std::string& out, size_t limit = std::numeric_limits<size_t>::max());

// Reads into `to` until `size` bytes were read or the file ended: the count
// read, short only at the end of the file.
Result<size_t> ReadFull(int fd, char* to, size_t size);

// Reads from `fd` until end of file or until `limit` bytes were read.
Result<std::string> ReadAll(int fd, size_t limit = std::numeric_limits<size_t>::max());

// The end of a CopyAll that failed, attached to its errors (the errno value
// is there as for the other calls).
enum class CopyEnd { kSource, kDestination };

// Copies `from`, from its position to its end, to `to`.
Status CopyAll(int from, int to);

// A failed CopyAll's error worded with the file at the end that failed:
// "read FROM: cause" or "write TO: cause".
Error CopyPathError(const Error& error, const std::filesystem::path& from,
                    const std::filesystem::path& to);

}  // namespace base::fs

#endif  // BASE_FS_IO_H_
