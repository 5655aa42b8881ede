// Content search through ripgrep: the program's arguments, and the reader of
// its JSON event stream, which stops the program once enough hits are in.
#ifndef ENGINE_TOOLS_SEARCH_RIPGREP_SEARCH_H_
#define ENGINE_TOOLS_SEARCH_RIPGREP_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "engine/tools/file/file_walk.h"
#include "engine/tools/search/search_output.h"

namespace engine::tools {

// The longest event line read; a longer one is passed over.
inline constexpr size_t kMaxRipgrepLine = 16 * 1024 * 1024;

// One hit waiting for its file's end, when its context is known.
struct RgMatchRef {
  int64_t line = 0;
  int64_t col = 0;
  std::string text;
};

// The file whose events are being read.
struct RgPending {
  std::string path;
  std::map<int64_t, std::string> lines;  // line number -> text without its line end
  std::vector<RgMatchRef> matches;
};

// The hit `ref` of `pending` with its context: up to two stored lines on
// either side (a line that was not sent is left out).
SearchResult BuildRipgrepResult(const RgPending& pending, const RgMatchRef& ref);

// Reads ripgrep's "--json" output, one event per line: "begin" opens a
// file, "match" and "context" store its lines (a match also its submatches),
// "end" turns the file's matches into results. Once the results of whole
// files reach `max_results`, the list is cut to that many, total_matches is
// set to it, the output is marked truncated and Feed returns true: the
// program should be stopped. Lines that do not decode, unknown events and
// events before the first "begin" are ignored.
class RipgrepStreamParser {
 public:
  explicit RipgrepStreamParser(size_t max_results = kMaxSearchResults)
      : max_results_(max_results) {}

  // Takes the next piece of output. True once the reader has stopped.
  bool Feed(std::string_view chunk);
  // The end of the stream: reads a last unterminated line and settles the
  // pending file.
  void Finish();
  bool stopped() const { return stopped_; }
  SearchFilesOutput TakeOutput() { return std::move(output_); }

 private:
  void HandleLine(std::string_view line);
  void Settle();
  size_t Room() const;

  const size_t max_results_;
  SearchFilesOutput output_;
  std::optional<RgPending> pending_;
  // Hits counted but not kept: the list was already full. Their lines are
  // needed only as context of the kept ones.
  bool dropped_ = false;
  int64_t last_kept_line_ = 0;
  std::string partial_;
  bool skipping_long_line_ = false;
  bool stopped_ = false;
};

// The arguments ripgrep is started with. Values that come from the model are
// given as "--glob=VALUE" and after "--", so none can be taken for an option.
std::vector<std::string> RipgrepArgs(const std::string& path, const std::string& regex,
                                     const std::string& file_pattern);

// Runs ripgrep (`rg`, a full path; empty: not installed) over `path`.
// Returns nullopt when ripgrep is not installed. Exit status 1 (nothing
// found) gives an empty output. Fails with the context's error when it ended
// first, "rg start failed: ...", or "rg failed: exit status N: STDERR".
base::Result<std::optional<SearchFilesOutput>> SearchFilesRipgrep(const base::Context& ctx,
                                                                  const std::string& rg,
                                                                  const std::string& path,
                                                                  const std::string& regex,
                                                                  const std::string& file_pattern);

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_SEARCH_RIPGREP_SEARCH_H_
