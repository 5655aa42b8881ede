// File operations of the notes store, with its error texts.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_NOTE_NOTE_FILES_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_NOTE_NOTE_FILES_H_

#include <filesystem>
#include <string>

#include "base/error/error.h"

namespace desktop::note::internal {

// Replaces `target` with `data` (mode 0600) through a temporary file of this
// call's own, created exclusively beside it and flushed to disk before the
// rename; the temporary file is removed on any failure. Fails with "write
// NAME: ..." or "rename NAME: ..." with the target's base name.
base::Status WriteFileAtomic(const std::filesystem::path& target, std::string_view data);

// The whole file; a missing file fails with kind kNotFound.
base::Result<std::string> ReadFile(const std::filesystem::path& path);

}  // namespace desktop::note::internal

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_NOTE_NOTE_FILES_H_
