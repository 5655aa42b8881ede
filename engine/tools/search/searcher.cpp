#include "engine/tools/search/searcher.h"

#include <re2/re2.h>

#include <optional>

#include "base/text/utf8.h"

namespace engine::tools {

std::vector<Span> LiteralSearcher::FindAllIndex(std::string_view line) const {
  std::vector<Span> spans;
  if (pattern_.empty()) return spans;
  for (size_t at = line.find(pattern_); at != std::string_view::npos;
       at = line.find(pattern_, at + pattern_.size())) {
    spans.emplace_back(at, at + pattern_.size());
  }
  return spans;
}

bool LiteralSearcher::OccursIn(std::string_view text) const {
  return !pattern_.empty() && text.find(pattern_) != std::string_view::npos;
}

base::Result<std::unique_ptr<RegexSearcher>> RegexSearcher::Compile(const std::string& pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<re2::RE2>(pattern, options);
  if (!re->ok()) return base::Fail(re->error(), base::ErrorKind::kInvalidArgument);
  return std::unique_ptr<RegexSearcher>(new RegexSearcher(std::move(re)));
}

RegexSearcher::RegexSearcher(std::unique_ptr<re2::RE2> re) : re_(std::move(re)) {}
RegexSearcher::~RegexSearcher() = default;

std::string RegexSearcher::String() const { return re_->pattern(); }

std::vector<Span> RegexSearcher::FindAllIndex(std::string_view line) const {
  std::vector<Span> spans;
  const re2::StringPiece text(line.data(), line.size());
  size_t pos = 0;
  std::optional<size_t> prev_end;
  while (pos <= line.size()) {
    re2::StringPiece match;
    if (!re_->Match(text, pos, line.size(), RE2::UNANCHORED, &match, 1)) break;
    const size_t start = static_cast<size_t>(match.data() - line.data());
    const size_t end = start + match.size();
    bool accept = true;
    if (end == pos) {
      // An empty match: dropped right after a match, and the search moves
      // one character on so it cannot repeat.
      if (prev_end && start == *prev_end) accept = false;
      size_t width = base::text::DecodeRune(line.substr(pos)).size;
      pos += width > 0 ? width : 1;
    } else {
      pos = end;
    }
    prev_end = end;
    if (accept) spans.emplace_back(start, end);
  }
  return spans;
}

bool HasRegexMeta(std::string_view pattern) {
  return pattern.find_first_of("$()*+.?[\\]^{|}") != std::string_view::npos;
}

base::Result<std::unique_ptr<Searcher>> NewSearcher(const std::string& pattern) {
  if (!HasRegexMeta(pattern)) return std::make_unique<LiteralSearcher>(pattern);
  ASSIGN_OR_RETURN(auto compiled, RegexSearcher::Compile(pattern), "invalid regex pattern");
  return std::unique_ptr<Searcher>(std::move(compiled));
}

}  // namespace engine::tools
