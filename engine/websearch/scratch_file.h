// A new file in the system's temp folder for a fetched document that a
// reader takes by path: made exclusively (never a file that was there),
// readable and writable by its owner only, named "<stem>", six random
// characters, then "<ext>".
#ifndef ENGINE_WEBSEARCH_SCRATCH_FILE_H_
#define ENGINE_WEBSEARCH_SCRATCH_FILE_H_

#include <string>
#include <string_view>

namespace engine::websearch {

struct ScratchFile {
  int fd = -1;       // open for writing, as base/fs/io.h takes it
  std::string path;  // UTF-8
};

// The new file, or the errno value of the failure.
struct ScratchResult {
  ScratchFile file;
  int error = 0;
};
ScratchResult CreateScratchFile(std::string_view stem, std::string_view ext);

// Closes the descriptor: 0, or the errno value of the failure.
int CloseScratchFile(int fd);

// Removes the file; a file already gone is no failure.
void RemoveScratchFile(const std::string& path);

}  // namespace engine::websearch

#endif  // ENGINE_WEBSEARCH_SCRATCH_FILE_H_
