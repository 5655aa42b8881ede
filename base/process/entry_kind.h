// What a Windows directory entry is, told from its attributes and reparse tag
// alone (FindFirstFileW gives both). Some entries cannot be opened at all: an
// App Execution Alias such as WindowsApps\winget.exe is an empty reparse
// point that opening fails on, though CreateProcessW starts it. So a search
// for a program must not decide by opening the file, as stat does.
#ifndef BASE_PROCESS_ENTRY_KIND_H_
#define BASE_PROCESS_ENTRY_KIND_H_

#include <cstdint>

namespace base::process {

// The values Windows gives these attributes and tags; the rule below is
// plain arithmetic over them, so it is tested on every system.
inline constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;
inline constexpr uint32_t kFileAttributeDirectory = 0x10;
inline constexpr uint32_t kFileAttributeReparsePoint = 0x400;
inline constexpr uint32_t kReparseTagAppExecLink = 0x8000001B;
inline constexpr uint32_t kReparseTagSymlink = 0xA000000C;

enum class EntryKind {
  kOther,  // missing, a folder, or a link to a folder
  kFile,   // a file a program may be started from
  kLink,   // a link to somewhere else: what it points at decides
};

// `reparse_tag` counts only when the attributes name a reparse point.
EntryKind KindOfEntry(uint32_t attributes, uint32_t reparse_tag);

}  // namespace base::process

#endif  // BASE_PROCESS_ENTRY_KIND_H_
