// Outside text that the search tools read: ripgrep's event stream, and the
// name patterns and expressions the model sends. The first byte chooses which.
//   stream: fed in pieces of every size; the results never exceed the cap,
//           and a count below the number of results is never reported.
//   pattern: "PATTERN\0NAME"; a malformed pattern matches nothing.
//   expression (first byte 3 mod 4): "EXPRESSION\0LINE"; when the expression
//           matches the line, the run of byte classes read from it occurs in
//           the line.
#include <re2/re2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/tools/file/name_match.h"
#include "engine/tools/search/byte_class_run.h"
#include "engine/tools/search/ripgrep_search.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void Stream(std::string_view input, size_t piece) {
  engine::tools::RipgrepStreamParser parser(5);
  while (!input.empty()) {
    const size_t n = std::min(piece, input.size());
    parser.Feed(input.substr(0, n));
    input.remove_prefix(n);
  }
  parser.Finish();
  engine::tools::SearchFilesOutput out = parser.TakeOutput();
  Check(out.results.size() <= 5, "more results than the cap");
  Check(out.total_matches >= static_cast<int64_t>(out.results.size()), "count below results");
  for (const auto& r : out.results) Check(r.column >= 1, "column below 1");
}

void Expression(std::string_view input) {
  const size_t split = input.find('\0');
  if (split == std::string_view::npos) return;
  const std::string_view pattern = input.substr(0, split);
  // A line never holds a line feed.
  std::string_view line = input.substr(split + 1);
  line = line.substr(0, line.find('\n'));
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 re(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!re.ok()) return;
  const auto run = engine::tools::ByteClassRun::ForPattern(pattern);
  if (!run || !RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), re)) return;
  Check(run->Find(line) != std::string_view::npos, "the run ruled out a matching line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    Stream(input, 1 + data[0] / 2);
    Stream(input, input.size() + 1);
    return 0;
  }
  if (data[0] % 4 == 3) {
    Expression(input);
    return 0;
  }
  const size_t split = input.find('\0');
  const std::string_view pattern = input.substr(0, split);
  const std::string_view name = split == std::string_view::npos ? "" : input.substr(split + 1);
  const bool matched = engine::tools::MatchName(pattern, name);
  Check(!matched || engine::tools::IsValidNamePattern(pattern), "malformed pattern matched");
  return 0;
}
