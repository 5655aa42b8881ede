#include "engine/tools/search/builtin_search.h"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/fs/io.h"
#include "base/fs/open_file.h"
#include "base/fs/utf8_path.h"
#include "base/text/utf8.h"
#include "engine/tools/file/file_walk.h"
#include "engine/tools/search/search_errors.h"

namespace engine::tools {
namespace {

namespace fs = std::filesystem;

// The first read of a file and the size the read buffer keeps between files;
// it grows only while a line (with the two before it) does not fit.
constexpr size_t kReadBlock = 256 * 1024;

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

// The line feeds in `text`, eight bytes at a time.
int64_t CountLines(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  int64_t n = 0;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    word ^= kOnes * '\n';  // a line feed becomes a zero byte
    // The high bit of each byte set when the byte is not zero.
    const uint64_t nonzero = (((word & kLow7) + kLow7) | word) & ~kLow7;
    // One per zero byte in each byte's low bit, summed into the top byte by
    // the multiplication (a popcount instruction is not in the base set).
    n += static_cast<int64_t>((((~nonzero & ~kLow7) >> 7) * kOnes) >> 56);
  }
  for (; i < text.size(); ++i) n += text[i] == '\n' ? 1 : 0;
  return n;
}

// Where the line holding `pos` starts, looking back no further than `floor`
// (itself a line start).
size_t LineStart(std::string_view text, size_t pos, size_t floor) {
  if (pos <= floor) return floor;
  const size_t nl = text.substr(floor, pos - floor).rfind('\n');
  return nl == std::string_view::npos ? floor : floor + nl + 1;
}

// A regular file, opened for reading without blocking on anything else (a
// pipe or a device would never end).
class InputFile {
 public:
  explicit InputFile(const std::string& path) {
    base::Result<base::fs::ScopedFd> fd =
        base::fs::OpenForReading(base::fs::PathFromUtf8(path), {.nonblocking = true});
    if (!fd) return;
    if (base::fs::TypeOfOpenFile(fd->get()) != base::fs::FileType::kRegular) return;
    fd_ = std::move(*fd);
  }

  bool ok() const { return fd_.valid(); }
  // Bytes read into `to`; fewer than `n` at the end of the file. Nothing on
  // an error.
  std::optional<size_t> Read(char* to, size_t n) {
    base::Result<size_t> got = base::fs::ReadFull(fd_.get(), to, n);
    if (!got) return std::nullopt;
    return *got;
  }

 private:
  base::fs::ScopedFd fd_;
};

// A byte buffer that is not filled when it is made or grown, so a small file
// touches only the pages it is read into.
class ReadBuffer {
 public:
  char* data() { return bytes_.get(); }
  size_t size() const { return size_; }
  // `size` bytes; what they held is gone.
  void Reset(size_t size) {
    if (size_ == size) return;
    bytes_ = std::make_unique_for_overwrite<char[]>(size);
    size_ = size;
  }
  // Twice the size, the first `keep` bytes kept.
  void Grow(size_t keep) {
    auto bigger = std::make_unique_for_overwrite<char[]>(size_ * 2);
    std::memcpy(bigger.get(), bytes_.get(), keep);
    bytes_ = std::move(bigger);
    size_ *= 2;
  }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
};

// Records the hits of one line: `line` is the line numbered `index` (from 0)
// of `text`, which holds at least the two lines before it (or starts at the
// file's start) and, unless `at_end`, the two after it.
void RecordLine(std::string_view text, size_t line_start, int64_t index, std::string_view line,
                const std::string& path, const std::vector<Span>& spans, size_t keep,
                FileHits& hits) {
  hits.total += static_cast<int64_t>(spans.size());
  if (hits.results.size() >= keep) return;
  // The lines before, found backwards from the line's start.
  std::string_view before[kContextLines];
  int64_t found = 0;
  for (size_t start = line_start; found < kContextLines && found < index && start > 0; ++found) {
    const size_t prev = LineStart(text, start - 1, 0);
    before[found] = text.substr(prev, start - 1 - prev);
    start = prev;
  }
  const int64_t first = index - found;
  std::string context;
  for (int64_t j = found; j > 0; --j) {
    AppendContextLine(context, false, index - j + 1, before[j - 1]);
    context += '\n';
  }
  AppendContextLine(context, true, index + 1, line);
  size_t ahead = line_start + line.size() < text.size() ? line_start + line.size() + 1
                                                        : std::string_view::npos;
  for (int64_t j = index + 1; j <= index + kContextLines && ahead != std::string_view::npos; ++j) {
    size_t after_next = 0;
    std::string_view after = LineAt(text, ahead, &after_next);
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
  InputFile file(path);
  if (!file.ok()) return hits;

  // One buffer per thread, reused from file to file. It holds, from its
  // start: the two lines before `scan` (context for a hit on the next line),
  // then the lines not yet searched, the last of them perhaps incomplete.
  thread_local ReadBuffer buffer;
  buffer.Reset(kReadBlock);
  size_t length = 0;  // bytes held
  size_t scan = 0;    // where the first line not yet searched starts
  // Lines are counted only up to a hit, or before bytes leave the buffer:
  // most files have none, and counting is a good part of the cost of the
  // files without hits.
  size_t counted = 0;   // where the line numbered `index` starts
  int64_t index = 0;    // that line's number, from 0
  bool at_end = false;  // the whole file has been read
  for (;;) {
    // Fill the buffer; a short read is the end of the file.
    if (!at_end && length < buffer.size()) {
      const size_t room = buffer.size() - length;
      const std::optional<size_t> got = file.Read(buffer.data() + length, room);
      if (!got) return FileHits{};
      length += *got;
      at_end = *got < room;
    }
    const std::string_view text(buffer.data(), length);

    // The lines that can be searched now: all of them at the end of the
    // file; otherwise those followed by two complete lines, whose context is
    // then in the buffer.
    size_t limit = scan;
    if (at_end) {
      limit = length;
    } else {
      size_t end = length;
      for (int complete = 0; complete < 3; ++complete) {
        const size_t nl = end > scan
                              ? std::string_view(buffer.data() + scan, end - scan).rfind('\n')
                              : std::string_view::npos;
        if (nl == std::string_view::npos) {
          end = std::string_view::npos;
          break;
        }
        end = scan + nl;
      }
      if (end != std::string_view::npos) limit = end + 1;
    }

    // Search from candidate to candidate; at the end of the file the last
    // line (perhaps empty) is searched too.
    size_t pos = scan;
    while (pos < limit || (at_end && pos == limit)) {
      const std::string_view block = text.substr(pos, limit - pos);
      const size_t candidate = searcher.NextCandidate(block);
      if (candidate == std::string_view::npos || (!at_end && candidate >= block.size())) {
        pos = limit;
        break;
      }
      const size_t line_start = LineStart(text, pos + candidate, pos);
      index += CountLines(text.substr(counted, line_start - counted));
      counted = line_start;
      size_t next = 0;
      const std::string_view line = LineAt(text, line_start, &next);
      const std::vector<Span> spans = searcher.FindAllIndex(line);
      if (!spans.empty()) RecordLine(text, line_start, index, line, path, spans, keep, hits);
      if (next == std::string_view::npos) {
        pos = limit + 1;  // the last line of the file
        break;
      }
      ++index;
      counted = next;
      pos = next;
    }
    if (at_end) break;
    scan = std::min(pos, limit);

    // Keep the two lines before `scan` and what follows; grow the buffer
    // when a line and its context do not fit.
    size_t keep_from = scan;
    for (int64_t j = 0; j < kContextLines && keep_from > 0; ++j) {
      keep_from = LineStart(text, keep_from - 1, 0);
    }
    if (keep_from > 0) {
      if (counted < keep_from) {
        index += CountLines(text.substr(counted, keep_from - counted));
        counted = keep_from;
      }
      std::memmove(buffer.data(), buffer.data() + keep_from, length - keep_from);
      length -= keep_from;
      scan -= keep_from;
      counted -= keep_from;
    }
    if (length == buffer.size()) buffer.Grow(length);
  }
  buffer.Reset(kReadBlock);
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
