#include "base/process/entry_kind.h"

namespace base::process {

namespace {

// The tag bit of the reparse points that name another file or folder
// (symbolic links, junctions); an App Execution Alias is not one of them.
constexpr uint32_t kNameSurrogateBit = 0x20000000;

}  // namespace

EntryKind KindOfEntry(uint32_t attributes, uint32_t reparse_tag) {
  if (attributes == kInvalidFileAttributes) return EntryKind::kOther;
  if ((attributes & kFileAttributeDirectory) != 0) return EntryKind::kOther;
  if ((attributes & kFileAttributeReparsePoint) == 0) return EntryKind::kFile;
  if (reparse_tag == kReparseTagAppExecLink) return EntryKind::kFile;
  // Other reparse points that stand for their own data (cloud placeholders,
  // deduplicated or compressed files) are files as well.
  return (reparse_tag & kNameSurrogateBit) != 0 ? EntryKind::kLink : EntryKind::kFile;
}

}  // namespace base::process
