// The matchers of the built-in content search: a plain byte string, or a
// regular expression in RE2 syntax, chosen by the characters of the pattern.
#ifndef ENGINE_TOOLS_SEARCH_SEARCHER_H_
#define ENGINE_TOOLS_SEARCH_SEARCHER_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error/error.h"
#include "engine/tools/search/byte_class_run.h"

namespace re2 {
class RE2;
}

namespace engine::tools {

// A [start, end) byte span of one match.
using Span = std::pair<size_t, size_t>;

class Searcher {
 public:
  virtual ~Searcher() = default;
  // Every non-overlapping match in `line`, left to right.
  virtual std::vector<Span> FindAllIndex(std::string_view line) const = 0;
  // The pattern as given.
  virtual std::string String() const = 0;
  // Where the first line of `block` (whole lines, the first starting at 0)
  // that may hold a match could begin its match: the line holding the
  // returned offset is the first that needs FindAllIndex; no line before it
  // has a match. npos when no line of the block can match. The offset may be
  // block.size() when the block ends with a line feed, for the empty line
  // that would follow it. The default takes every line as a candidate.
  virtual size_t NextCandidate(std::string_view block) const;
};

// A byte string searched for with or without ASCII case: the search jumps
// between occurrences of its rarest byte and compares the rest there.
class LiteralScanner {
 public:
  LiteralScanner() = default;
  // `fold`: compare ASCII letters without regard to case.
  LiteralScanner(std::string needle, bool fold);
  bool empty() const { return needle_.empty(); }
  size_t size() const { return needle_.size(); }
  // The first occurrence in `text`, or npos.
  size_t Find(std::string_view text) const;

 private:
  std::string needle_;
  bool fold_ = false;
  size_t anchor_ = 0;  // the offset in needle_ of the byte searched for
};

// Finds the pattern byte for byte, case-sensitive, going on after the end of
// each occurrence. An empty pattern finds nothing.
class LiteralSearcher : public Searcher {
 public:
  explicit LiteralSearcher(std::string pattern)
      : pattern_(std::move(pattern)), scanner_(pattern_, false) {}
  std::vector<Span> FindAllIndex(std::string_view line) const override;
  std::string String() const override { return pattern_; }
  // True when the pattern occurs anywhere in `text` (lines included).
  bool OccursIn(std::string_view text) const;
  size_t NextCandidate(std::string_view block) const override;

 private:
  std::string pattern_;
  LiteralScanner scanner_;
};

// Leftmost-first matches of a compiled expression. An empty match right
// after the previous match is not reported, and the search steps one
// character past every empty match.
class RegexSearcher : public Searcher {
 public:
  // Fails with the expression engine's message for an invalid pattern.
  static base::Result<std::unique_ptr<RegexSearcher>> Compile(const std::string& pattern);
  ~RegexSearcher() override;
  std::vector<Span> FindAllIndex(std::string_view line) const override;
  std::string String() const override;
  // A line can match only where one of the expression's required literals
  // occurs (found with or without case), or else where its run of byte
  // classes does (byte_class_run.h); without either, the expression runs
  // once over the whole block with "^" and "$" taken at line feeds, and the
  // line where its leftmost match starts is the candidate.
  size_t NextCandidate(std::string_view block) const override;

 private:
  explicit RegexSearcher(std::unique_ptr<re2::RE2> re);
  void PlanCandidates();

  std::unique_ptr<re2::RE2> re_;
  // Any line with a match holds one of these (ASCII case folded).
  std::vector<LiteralScanner> literals_;
  // Every match holds this run; set only when literals_ is empty.
  std::optional<ByteClassRun> run_;
  // The expression for whole blocks; null when it could miss a line's
  // match (text anchors, a flag group that turns multi-line mode off).
  std::unique_ptr<re2::RE2> block_re_;
};

// The characters that make a pattern a regular expression: $ ( ) * + . ? [ \ ] ^ { | }.
bool HasRegexMeta(std::string_view pattern);

// A regular-expression searcher when the pattern holds one of those
// characters, else a literal one. An expression that does not compile fails
// with "invalid regex pattern: " and the engine's message.
base::Result<std::unique_ptr<Searcher>> NewSearcher(const std::string& pattern);

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_SEARCH_SEARCHER_H_
