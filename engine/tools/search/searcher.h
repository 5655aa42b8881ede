// The matchers of the built-in content search: a plain byte string, or a
// regular expression in RE2 syntax, chosen by the characters of the pattern.
#ifndef ENGINE_TOOLS_SEARCH_SEARCHER_H_
#define ENGINE_TOOLS_SEARCH_SEARCHER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error/error.h"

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
};

// Finds the pattern byte for byte, case-sensitive, going on after the end of
// each occurrence. An empty pattern finds nothing.
class LiteralSearcher : public Searcher {
 public:
  explicit LiteralSearcher(std::string pattern) : pattern_(std::move(pattern)) {}
  std::vector<Span> FindAllIndex(std::string_view line) const override;
  std::string String() const override { return pattern_; }
  // True when the pattern occurs anywhere in `text` (lines included).
  bool OccursIn(std::string_view text) const;

 private:
  std::string pattern_;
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

 private:
  explicit RegexSearcher(std::unique_ptr<re2::RE2> re);
  std::unique_ptr<re2::RE2> re_;
};

// The characters that make a pattern a regular expression: $ ( ) * + . ? [ \ ] ^ { | }.
bool HasRegexMeta(std::string_view pattern);

// A regular-expression searcher when the pattern holds one of those
// characters, else a literal one. An expression that does not compile fails
// with "invalid regex pattern: " and the engine's message.
base::Result<std::unique_ptr<Searcher>> NewSearcher(const std::string& pattern);

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_SEARCH_SEARCHER_H_
