#include "engine/tools/search/searcher.h"

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/text/utf8.h"
#include "engine/tools/search/byte_rarity.h"

namespace engine::tools {
namespace {

unsigned char LowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The lowest rarity of the bytes of `s`: how common its rarest byte is.
size_t RarestByte(std::string_view s) {
  size_t best = 0;
  for (char c : s) best = std::max(best, Rarity(static_cast<unsigned char>(c)));
  return best;
}

// True when a match over a block of lines could miss a line's match: text
// anchors match only at the block's ends, and a flag group that clears "m"
// makes "^" and "$" do the same.
bool NeedsLineByLine(std::string_view pattern) {
  if (pattern.find("\\A") != std::string_view::npos ||
      pattern.find("\\z") != std::string_view::npos) {
    return true;
  }
  for (size_t at = pattern.find("(?"); at != std::string_view::npos;
       at = pattern.find("(?", at + 2)) {
    for (size_t i = at + 2; i < pattern.size() && pattern[i] != ')' && pattern[i] != ':'; ++i) {
      if (pattern[i] == '-') return true;
    }
  }
  return false;
}

}  // namespace

size_t Searcher::NextCandidate(std::string_view /*block*/) const { return 0; }

LiteralScanner::LiteralScanner(std::string needle, bool fold)
    : needle_(std::move(needle)), fold_(fold) {
  size_t best = 0;
  for (size_t i = 0; i < needle_.size(); ++i) {
    const size_t r = Rarity(static_cast<unsigned char>(needle_[i]));
    if (i == 0 || r > best) {
      best = r;
      anchor_ = i;
    }
  }
}

size_t LiteralScanner::Find(std::string_view text) const {
  const size_t n = needle_.size();
  if (n == 0 || text.size() < n) return std::string_view::npos;
  const auto a = static_cast<unsigned char>(needle_[anchor_]);
  const unsigned char lower = fold_ ? LowerAscii(a) : a;
  const unsigned char upper = fold_ && lower >= 'a' && lower <= 'z' ? lower - 32 : lower;
  // The anchor can only stand where the whole needle fits around it.
  const char* const base = text.data();
  const char* p = base + anchor_;
  const char* const end = base + (text.size() - n + anchor_ + 1);
  const char* next_lower = nullptr;  // cached memchr results, null: not searched yet
  const char* next_upper = nullptr;
  while (p < end) {
    const size_t left = static_cast<size_t>(end - p);
    if (next_lower == nullptr || next_lower < p) {
      next_lower = static_cast<const char*>(std::memchr(p, lower, left));
      if (next_lower == nullptr) next_lower = end;
    }
    const char* hit = next_lower;
    if (upper != lower) {
      if (next_upper == nullptr || next_upper < p) {
        next_upper = static_cast<const char*>(std::memchr(p, upper, left));
        if (next_upper == nullptr) next_upper = end;
      }
      hit = std::min(hit, next_upper);
    }
    if (hit >= end) return std::string_view::npos;
    const char* start = hit - anchor_;
    bool same = true;
    if (fold_) {
      for (size_t i = 0; i < n; ++i) {
        if (LowerAscii(static_cast<unsigned char>(start[i])) !=
            static_cast<unsigned char>(needle_[i])) {
          same = false;
          break;
        }
      }
    } else {
      same = std::memcmp(start, needle_.data(), n) == 0;
    }
    if (same) return static_cast<size_t>(start - base);
    p = hit + 1;
  }
  return std::string_view::npos;
}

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
  return !pattern_.empty() && scanner_.Find(text) != std::string_view::npos;
}

size_t LiteralSearcher::NextCandidate(std::string_view block) const { return scanner_.Find(block); }

base::Result<std::unique_ptr<RegexSearcher>> RegexSearcher::Compile(const std::string& pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<re2::RE2>(pattern, options);
  if (!re->ok()) return base::Fail(re->error(), base::ErrorKind::kInvalidArgument);
  return std::unique_ptr<RegexSearcher>(new RegexSearcher(std::move(re)));
}

RegexSearcher::RegexSearcher(std::unique_ptr<re2::RE2> re) : re_(std::move(re)) {
  PlanCandidates();
}

void RegexSearcher::PlanCandidates() {
  const std::string& pattern = re_->pattern();
  // The literals every match needs, from the expression engine's prefilter.
  // They come lower-cased and are searched with ASCII case folded, which
  // finds a superset of the lines. Left out: literals with non-ASCII bytes,
  // and, under a case-insensitive flag, those with "k" or "s", whose case
  // classes hold non-ASCII letters (the Kelvin sign, the long s).
  re2::FilteredRE2 filter(3);
  int id = 0;
  if (filter.Add(pattern, re_->options(), &id) == re2::RE2::NoError) {
    std::vector<std::string> atoms;
    filter.Compile(&atoms);
    const bool flags = pattern.find("(?") != std::string::npos;
    const bool usable =
        !atoms.empty() && std::all_of(atoms.begin(), atoms.end(), [&](const std::string& a) {
          return IsAscii(a) && (!flags || a.find_first_of("ks") == std::string::npos);
        });
    std::vector<int> given;
    std::vector<int> passed;
    if (usable) filter.AllPotentials(given, &passed);
    // `passed` empty: no line without one of the atoms can match.
    if (usable && passed.empty()) {
      // An atom whose absence alone rules out a match is required; the
      // rarest of them is enough.
      std::optional<size_t> required;
      for (size_t i = 0; i < atoms.size(); ++i) {
        given.clear();
        passed.clear();
        for (size_t j = 0; j < atoms.size(); ++j) {
          if (j != i) given.push_back(static_cast<int>(j));
        }
        filter.AllPotentials(given, &passed);
        if (!passed.empty()) continue;
        if (!required || RarestByte(atoms[i]) > RarestByte(atoms[*required]) ||
            (RarestByte(atoms[i]) == RarestByte(atoms[*required]) &&
             atoms[i].size() > atoms[*required].size())) {
          required = i;
        }
      }
      // Otherwise one of them occurs: their common prefix does, or any of a
      // few.
      std::string prefix = atoms[0];
      for (const std::string& a : atoms) {
        size_t n = 0;
        while (n < prefix.size() && n < a.size() && prefix[n] == a[n]) ++n;
        prefix.resize(n);
      }
      if (required) {
        literals_.emplace_back(atoms[*required], true);
      } else if (prefix.size() >= 3) {
        literals_.emplace_back(prefix, true);
      } else if (atoms.size() <= 4) {
        for (const std::string& a : atoms) literals_.emplace_back(a, true);
      }
    }
  }
  if (!literals_.empty()) return;
  run_ = ByteClassRun::ForPattern(pattern);
  if (run_ || NeedsLineByLine(pattern)) return;
  RE2::Options options = re_->options();
  auto block = std::make_unique<re2::RE2>("(?m)" + pattern, options);
  if (block->ok()) block_re_ = std::move(block);
}

size_t RegexSearcher::NextCandidate(std::string_view block) const {
  if (!literals_.empty()) {
    size_t first = std::string_view::npos;
    for (const LiteralScanner& literal : literals_) {
      // Only occurrences starting before the best so far matter.
      const size_t at = literal.Find(
          first == std::string_view::npos ? block : block.substr(0, first + literal.size()));
      first = std::min(first, at);
    }
    return first;
  }
  if (run_) return run_->Find(block);
  if (!block_re_) return 0;
  re2::StringPiece match;
  if (!block_re_->Match(re2::StringPiece(block.data(), block.size()), 0, block.size(),
                        RE2::UNANCHORED, &match, 1)) {
    return std::string_view::npos;
  }
  return static_cast<size_t>(match.data() - block.data());
}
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
