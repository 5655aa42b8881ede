// The content search built into the program, used when ripgrep is absent or
// fails: the walk of file_walk.h, then every file read block by block and
// searched on a pool of threads.
#ifndef ENGINE_TOOLS_SEARCH_BUILTIN_SEARCH_H_
#define ENGINE_TOOLS_SEARCH_BUILTIN_SEARCH_H_

#include <cstddef>
#include <string>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "engine/tools/file/file_walk.h"
#include "engine/tools/search/search_output.h"
#include "engine/tools/search/searcher.h"

namespace engine::tools {

// The hits of one file: its first `keep` results in line order and the
// number of all its hits.
struct FileHits {
  std::vector<SearchResult> results;
  int64_t total = 0;
};

// Searches each line of the file (split at line feeds; a carriage return
// stays part of its line). The file is read a block at a time into a buffer
// of the calling thread, so memory stays bounded by the block size, or by the
// longest line and the two before it; the matcher runs only on the lines the
// searcher names as candidates. A file that cannot be read, or that is not a
// regular file (a device or a pipe would never end), gives no hits.
FileHits SearchInFile(const std::string& path, const Searcher& searcher,
                      size_t keep = kMaxSearchResults);

// Searches `files` on min(files, 4 x processors) threads (at least one).
// The hits come back sorted by path (byte-wise), then line, then column;
// at most `keep` are kept, `total_matches` counts all of them and
// `total_files` is the number of files. When the context ends, the workers
// stop before their next file and its error is returned.
base::Result<SearchFilesOutput> SearchFilesConcurrent(const base::Context& ctx,
                                                      const std::vector<std::string>& files,
                                                      const Searcher& searcher, size_t keep);

// The built-in search of a folder (walked with `file_pattern`) or of one file
// (searched whatever its name, size or extension). Keeps the first 500 hits
// and marks the output truncated when there were more; total_matches stays
// the full count.
//
// Fails with "invalid regex pattern: ...", "path not found: PATH" (the
// cleaned path), "failed to stat path: ...", "failed to find files: ...", or
// the context's error when it ended during the search.
base::Result<SearchFilesOutput> SearchFilesGo(const base::Context& ctx, const std::string& path,
                                              const std::string& regex,
                                              const std::string& file_pattern);

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_SEARCH_BUILTIN_SEARCH_H_
