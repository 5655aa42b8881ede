#include "engine/tools/search/builtin_search.h"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "base/text/utf8.h"
#include "engine/tools/file/file_walk.h"
#include "engine/tools/search/search_errors.h"

namespace engine::tools {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> ReadRegularFile(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

// The line that starts at `pos`, or nothing past the last line. `next` is
// where the line after it starts (npos after the last line).
std::string_view LineAt(std::string_view content, size_t pos, size_t* next) {
  size_t end = content.find('\n', pos);
  if (end == std::string_view::npos) {
    *next = std::string_view::npos;
    return content.substr(pos);
  }
  *next = end + 1;
  return content.substr(pos, end - pos);
}

// Collects the hits of many files, keeping only the first `keep` in path
// order, so a search with millions of hits holds at most `keep` of them.
class HitCollector {
 public:
  explicit HitCollector(size_t keep) : keep_(keep) {}

  void Add(const std::string& path, FileHits hits) {
    std::lock_guard lock(mu_);
    total_ += hits.total;
    if (hits.results.empty()) return;
    kept_ += hits.results.size();
    auto& slot = by_path_[path];
    std::move(hits.results.begin(), hits.results.end(), std::back_inserter(slot));
    // Drop the hits of the files that sort last until `keep` remain.
    while (kept_ > keep_ && !by_path_.empty()) {
      auto last = std::prev(by_path_.end());
      size_t excess = kept_ - keep_;
      if (last->second.size() <= excess) {
        kept_ -= last->second.size();
        by_path_.erase(last);
      } else {
        last->second.resize(last->second.size() - excess);
        kept_ -= excess;
      }
    }
  }

  // Called once the workers have ended.
  void MoveInto(SearchFilesOutput& output) {
    for (auto& [path, results] : by_path_) {
      std::move(results.begin(), results.end(), std::back_inserter(output.results));
    }
    output.total_matches = total_;
  }

 private:
  const size_t keep_;
  std::mutex mu_;  // guards the fields below
  std::map<std::string, std::vector<SearchResult>> by_path_;
  size_t kept_ = 0;
  int64_t total_ = 0;
};

}  // namespace

FileHits SearchInFile(const std::string& path, const Searcher& searcher, size_t keep) {
  FileHits hits;
  std::optional<std::string> data = ReadRegularFile(path);
  if (!data) return hits;
  const std::string_view content = *data;
  if (const auto* literal = dynamic_cast<const LiteralSearcher*>(&searcher);
      literal != nullptr && !literal->OccursIn(content)) {
    return hits;
  }

  // The two lines before the current one, for context.
  std::string_view before[2];
  size_t pos = 0;
  for (int64_t index = 0; pos != std::string_view::npos; ++index) {
    size_t next = 0;
    const std::string_view line = LineAt(content, pos, &next);
    pos = next;
    const std::vector<Span> spans = searcher.FindAllIndex(line);
    if (!spans.empty()) {
      hits.total += static_cast<int64_t>(spans.size());
      if (hits.results.size() < keep) {
        const int64_t first = std::max<int64_t>(0, index - kContextLines);
        std::string context;
        for (int64_t j = first; j < index; ++j) {
          AppendContextLine(context, false, j + 1, before[kContextLines - (index - j)]);
          context += '\n';
        }
        AppendContextLine(context, true, index + 1, line);
        size_t ahead = next;
        for (int64_t j = index + 1; j <= index + kContextLines && ahead != std::string_view::npos;
             ++j) {
          size_t after_next = 0;
          std::string_view after = LineAt(content, ahead, &after_next);
          context += '\n';
          AppendContextLine(context, false, j + 1, after);
          ahead = after_next;
        }
        // Code points before each span, counted on from the previous span.
        size_t counted_bytes = 0;
        int64_t runes = 0;
        for (const Span& span : spans) {
          if (hits.results.size() >= keep) break;
          runes += static_cast<int64_t>(
              base::text::RuneCount(line.substr(counted_bytes, span.first - counted_bytes)));
          counted_bytes = span.first;
          hits.results.push_back(SearchResult{
              .path = path,
              .line = index + 1,
              .column = runes + 1,
              .match = std::string(line.substr(span.first, span.second - span.first)),
              .context = context,
              .context_line = index - first + 1,
          });
        }
      }
    }
    before[0] = before[1];
    before[1] = line;
  }
  return hits;
}

base::Result<SearchFilesOutput> SearchFilesConcurrent(const base::Context& ctx,
                                                      const std::vector<std::string>& files,
                                                      const Searcher& searcher, size_t keep) {
  SearchFilesOutput output;
  output.total_files = static_cast<int64_t>(files.size());
  HitCollector collector(keep);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (;;) {
      if (ctx.Done()) return;
      const size_t i = next.fetch_add(1);
      if (i >= files.size()) return;
      FileHits hits = SearchInFile(files[i], searcher, keep);
      if (hits.total > 0) collector.Add(files[i], std::move(hits));
    }
  };

  const size_t processors = std::max(1u, std::thread::hardware_concurrency());
  const size_t workers = std::max<size_t>(1, std::min(files.size(), 4 * processors));
  std::vector<std::thread> threads;
  threads.reserve(workers);
  try {
    for (size_t i = 0; i < workers; ++i) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Out of threads: the ones started (or this one) do all the work.
  }
  if (threads.empty()) work();
  for (std::thread& t : threads) t.join();

  if (auto err = ctx.Err()) return base::Fail(*err);
  collector.MoveInto(output);
  return output;
}

base::Result<SearchFilesOutput> SearchFilesGo(const base::Context& ctx, const std::string& path,
                                              const std::string& regex,
                                              const std::string& file_pattern) {
  ASSIGN_OR_RETURN(std::unique_ptr<Searcher> searcher, NewSearcher(regex));

  ASSIGN_OR_RETURN(const fs::file_status status, StatPath(path));

  std::vector<std::string> files;
  if (fs::is_directory(status)) {
    auto found = FindFiles(ctx, path, file_pattern);
    if (!found) {
      if (found.error().IsCanceled()) return base::Fail(std::move(found).error());
      return base::Fail(base::Error::Wrap("failed to find files", std::move(found).error()));
    }
    files = std::move(*found);
  } else {
    files.push_back(path);
  }

  ASSIGN_OR_RETURN(SearchFilesOutput output,
                   SearchFilesConcurrent(ctx, files, *searcher, kMaxSearchResults));
  output.truncated = output.total_matches > static_cast<int64_t>(output.results.size());
  return output;
}

}  // namespace engine::tools
