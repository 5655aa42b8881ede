#include "engine/tools/search/byte_class_run.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <bitset>
#include <vector>

#include "engine/tools/search/byte_rarity.h"

namespace engine::tools {
namespace {

using ByteSet = std::bitset<256>;

// A run stops the scan (two positions match) about this often per byte at
// most, and holds whole (so the line goes to the expression) at most this
// often; beyond either the expression over the whole block is faster.
constexpr double kMaxStopRate = 1.0 / 64;
constexpr double kMaxRunRate = 1.0 / 4096;
// Two positions with the same class are taken to be correlated ("--" in
// option names, rows of "="): their joint rate is counted this much higher.
constexpr double kSameClassPenalty = 8;

bool IsAsciiPunct(unsigned char c) {
  return c < 0x80 && c > ' ' && c != 0x7f && !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') &&
         !(c >= 'A' && c <= 'Z');
}

void AddRange(ByteSet& set, unsigned char low, unsigned char high) {
  for (unsigned c = low; c <= high; ++c) set.set(c);
}

// The byte sets of \d, \s and \w (ASCII only, as in the expression engine).
std::optional<ByteSet> PerlClass(char name) {
  ByteSet set;
  switch (name) {
    case 'd':
      AddRange(set, '0', '9');
      return set;
    case 's':
      for (unsigned char c : std::string_view("\t\n\f\r ")) set.set(c);
      return set;
    case 'w':
      AddRange(set, '0', '9');
      AddRange(set, 'A', 'Z');
      AddRange(set, 'a', 'z');
      set.set('_');
      return set;
    default:
      return std::nullopt;
  }
}

// The byte of a one-character escape (\t, \., ...); nothing for the others.
std::optional<unsigned char> EscapedByte(char name) {
  switch (name) {
    case 'a':
      return 0x07;
    case 'f':
      return '\f';
    case 't':
      return '\t';
    case 'r':
      return '\r';
    case 'v':
      return '\v';
    default:
      break;
  }
  const auto c = static_cast<unsigned char>(name);
  if (IsAsciiPunct(c)) return c;
  return std::nullopt;
}

// Reads the top level of a pattern into runs of byte classes. Everything it
// does not follow ends a run (a group, a class that may match a character of
// several bytes, an optional piece) or makes it give up (syntax whose reading
// could be wrong: flags, alternation, hexadecimal and Unicode escapes).
class PatternReader {
 public:
  explicit PatternReader(std::string_view pattern) : p_(pattern) {}

  // False when the reader gives up.
  bool Read(std::vector<std::vector<ByteSet>>* runs) {
    runs_ = runs;
    runs_->emplace_back();
    while (i_ < p_.size()) {
      ByteSet set;
      const Item item = ReadItem(&set);
      if (item == Item::kGiveUp) return false;
      Repeat repeat;
      if (!ReadRepeat(&repeat)) return false;
      if (item != Item::kByteClass) {
        EndRun();
        continue;
      }
      set.reset('\n');
      if (set.none()) return false;
      for (int n = 0; n < repeat.min; ++n) Append(set);
      if (repeat.exact && repeat.min > 0) continue;
      EndRun();
      // What follows a repetition of at least one stands right after its
      // last copy.
      if (repeat.min > 0) Append(set);
    }
    return true;
  }

 private:
  enum class Item {
    kByteClass,  // one byte of a set
    kOther,      // anything else that takes text: a group, ".", a wide class
    kEmpty,      // an assertion that takes none: ^ $ \b \B \A \z
    kGiveUp,
  };
  enum class ClassChar { kChar, kSet, kWide, kGiveUp };
  struct Repeat {
    int min = 1;
    bool exact = true;
  };

  void Append(const ByteSet& set) {
    if (runs_->back().size() < ByteClassRun::kMaxLength) runs_->back().push_back(set);
  }
  void EndRun() {
    if (!runs_->back().empty()) runs_->emplace_back();
  }

  Item ReadItem(ByteSet* set) {
    const auto c = static_cast<unsigned char>(p_[i_]);
    switch (c) {
      case '(':
        return SkipGroup() ? Item::kOther : Item::kGiveUp;
      case '[':
        return ReadClass(set);
      case '\\':
        return ReadEscape(set);
      case '.':
        ++i_;
        return Item::kOther;
      case '^':
      case '$':
        ++i_;
        return Item::kEmpty;
      case '|':
      case ')':
      case '*':
      case '+':
      case '?':
        return Item::kGiveUp;
      case '{': {
        Repeat ignored;
        // "{" is a plain byte unless it starts a repetition.
        const size_t at = i_;
        if (ReadRepeat(&ignored) && i_ != at) return Item::kGiveUp;
        break;
      }
      default:
        break;
    }
    if (c >= 0x80) {
      SkipRune();
      return Item::kOther;
    }
    ++i_;
    set->set(c);
    return Item::kByteClass;
  }

  Item ReadEscape(ByteSet* set) {
    if (i_ + 1 >= p_.size()) return Item::kGiveUp;
    const char name = p_[i_ + 1];
    i_ += 2;
    if (auto perl = PerlClass(name)) {
      *set = *perl;
      return Item::kByteClass;
    }
    switch (name) {
      case 'D':
      case 'S':
      case 'W':
      case 'C':
        return Item::kOther;
      case 'b':
      case 'B':
      case 'A':
      case 'z':
        return Item::kEmpty;
      default:
        break;
    }
    if (auto byte = EscapedByte(name)) {
      set->set(*byte);
      return Item::kByteClass;
    }
    return Item::kGiveUp;
  }

  // One member of a bracketed class: a character (its byte in *c, 0x80 for
  // any character beyond ASCII), a Perl class (added to *set), or a class
  // that may match wide characters.
  ClassChar ReadClassChar(unsigned* c, ByteSet* set) {
    const auto first = static_cast<unsigned char>(p_[i_]);
    if (first == '\\') {
      if (i_ + 1 >= p_.size()) return ClassChar::kGiveUp;
      const char name = p_[i_ + 1];
      i_ += 2;
      if (auto perl = PerlClass(name)) {
        *set |= *perl;
        return ClassChar::kSet;
      }
      if (name == 'D' || name == 'S' || name == 'W') return ClassChar::kWide;
      if (name == 'n') {
        *c = '\n';
        return ClassChar::kChar;
      }
      if (auto byte = EscapedByte(name)) {
        *c = *byte;
        return ClassChar::kChar;
      }
      return ClassChar::kGiveUp;
    }
    if (first >= 0x80) {
      SkipRune();
      *c = 0x80;
      return ClassChar::kChar;
    }
    ++i_;
    *c = first;
    return ClassChar::kChar;
  }

  Item ReadClass(ByteSet* set) {
    ++i_;  // [
    bool wide = false;
    if (i_ < p_.size() && p_[i_] == '^') {
      // A negated class matches characters of several bytes too.
      wide = true;
      ++i_;
    }
    for (bool first = true;; first = false) {
      if (i_ >= p_.size()) return Item::kGiveUp;
      if (p_[i_] == ']' && !first) {
        ++i_;
        break;
      }
      if (p_.substr(i_).starts_with("[:")) return Item::kGiveUp;
      unsigned low = 0;
      const ClassChar member = ReadClassChar(&low, set);
      if (member == ClassChar::kGiveUp) return Item::kGiveUp;
      if (member == ClassChar::kWide) wide = true;
      if (member != ClassChar::kChar) continue;
      unsigned high = low;
      if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']') {
        ++i_;
        ByteSet ignored;
        if (ReadClassChar(&high, &ignored) != ClassChar::kChar || high < low) {
          return Item::kGiveUp;
        }
      }
      if (high >= 0x80) {
        wide = true;
        high = 0x7f;
      }
      if (low <= high)
        AddRange(*set, static_cast<unsigned char>(low), static_cast<unsigned char>(high));
    }
    return wide ? Item::kOther : Item::kByteClass;
  }

  // Past the group that starts at i_, its nested groups and classes
  // included. Flag groups ("(?i)", "(?s:...)") change how the rest reads:
  // the reader gives up on them.
  bool SkipGroup() {
    if (p_.substr(i_).starts_with("(?") && !p_.substr(i_).starts_with("(?:") &&
        !p_.substr(i_).starts_with("(?P<")) {
      return false;
    }
    int depth = 0;
    while (i_ < p_.size()) {
      const char c = p_[i_];
      if (c == '\\') {
        i_ += 2;
        continue;
      }
      if (c == '[') {
        ByteSet ignored;
        if (ReadClass(&ignored) == Item::kGiveUp) return false;
        continue;
      }
      ++i_;
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) return true;
    }
    return false;
  }

  void SkipRune() {
    ++i_;
    while (i_ < p_.size() && (static_cast<unsigned char>(p_[i_]) & 0xc0) == 0x80) ++i_;
  }

  // A repetition after an item, if any: *, +, ?, {n}, {n,}, {n,m}, each
  // perhaps followed by "?". Leaves i_ where it was when there is none.
  bool ReadRepeat(Repeat* repeat) {
    if (i_ >= p_.size()) return true;
    const char c = p_[i_];
    if (c == '*' || c == '?' || c == '+') {
      ++i_;
      repeat->min = c == '+' ? 1 : 0;
      repeat->exact = false;
    } else if (c == '{') {
      size_t j = i_ + 1;
      auto number = [&](int* out) {
        const size_t from = j;
        int n = 0;
        while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') {
          n = n * 10 + (p_[j] - '0');
          if (n > 1000) return false;
          ++j;
        }
        *out = n;
        return j > from;
      };
      int min = 0;
      int max = 0;
      if (!number(&min)) return true;
      bool exact = true;
      if (j < p_.size() && p_[j] == ',') {
        ++j;
        exact = false;
        number(&max);
      }
      if (j >= p_.size() || p_[j] != '}') return true;
      i_ = j + 1;
      repeat->min = min;
      repeat->exact = exact;
    } else {
      return true;
    }
    if (i_ < p_.size() && p_[i_] == '?') ++i_;
    return true;
  }

  std::string_view p_;
  size_t i_ = 0;
  std::vector<std::vector<ByteSet>>* runs_ = nullptr;
};

// The share of text bytes in `set`.
double SetFrequency(const ByteSet& set) {
  double sum = 0;
  for (unsigned c = 0; c < 256; ++c) {
    if (set.test(c)) sum += ByteFrequency(static_cast<unsigned char>(c));
  }
  return sum;
}

// The set as one range [low, high], when it is one.
std::optional<std::pair<unsigned char, unsigned char>> AsRange(const ByteSet& set) {
  int low = -1;
  int high = -1;
  for (int c = 0; c < 256; ++c) {
    if (!set.test(static_cast<size_t>(c))) continue;
    if (low < 0) low = c;
    if (high >= 0 && high != c - 1) return std::nullopt;
    high = c;
  }
  if (low < 0) return std::nullopt;
  return std::pair(static_cast<unsigned char>(low), static_cast<unsigned char>(high));
}

}  // namespace

std::optional<ByteClassRun> ByteClassRun::ForPattern(std::string_view pattern) {
  std::vector<std::vector<ByteSet>> runs;
  if (!PatternReader(pattern).Read(&runs)) return std::nullopt;

  // The run and the two positions that stop the scan least often.
  std::optional<ByteClassRun> best;
  double best_stops = kMaxStopRate;
  for (const std::vector<ByteSet>& run : runs) {
    if (run.empty()) continue;
    std::vector<double> rates;
    double whole = 1;
    for (const ByteSet& set : run) {
      rates.push_back(SetFrequency(set));
      whole *= rates.back();
    }
    if (whole > kMaxRunRate) continue;
    for (size_t i = 0; i < run.size(); ++i) {
      const auto first = AsRange(run[i]);
      if (!first) continue;
      for (size_t j = i; j < run.size(); ++j) {
        const auto second = AsRange(run[j]);
        if (!second) continue;
        double stops = rates[i];
        if (j != i) stops *= rates[j] * (run[i] == run[j] ? kSameClassPenalty : 1);
        if (stops >= best_stops) continue;
        best_stops = stops;
        ByteClassRun found;
        found.length_ = run.size();
        for (size_t k = 0; k < run.size(); ++k) {
          for (unsigned c = 0; c < 256; ++c) {
            if (run[k].test(c)) found.masks_[c] |= uint64_t{1} << k;
          }
        }
        found.first_ = {i, first->first, static_cast<unsigned char>(first->second - first->first)};
        found.second_ = {j, second->first,
                         static_cast<unsigned char>(second->second - second->first)};
        best = found;
      }
    }
  }
  return best;
}

bool ByteClassRun::Matches(const char* at) const {
  for (size_t i = 0; i < length_; ++i) {
    if (!Admits(i, static_cast<unsigned char>(at[i]))) return false;
  }
  return true;
}

size_t ByteClassRun::Find(std::string_view text) const {
  if (length_ == 0 || text.size() < length_) return std::string_view::npos;
  const char* const p = text.data();
  const size_t last = text.size() - length_;  // the last place a run can start
  size_t start = 0;
#if defined(__SSE2__)
  // Sixteen starts at once: both anchors' bytes tested against their range
  // (x - low <= width, unsigned), the rest checked where both hold.
  const __m128i low1 = _mm_set1_epi8(static_cast<char>(first_.low));
  const __m128i width1 = _mm_set1_epi8(static_cast<char>(first_.width));
  const __m128i low2 = _mm_set1_epi8(static_cast<char>(second_.low));
  const __m128i width2 = _mm_set1_epi8(static_cast<char>(second_.width));
  for (; start + 16 <= last + 1; start += 16) {
    const __m128i a = _mm_sub_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + start + first_.offset)), low1);
    const __m128i b = _mm_sub_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + start + second_.offset)), low2);
    const __m128i in = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(a, width1), a),
                                     _mm_cmpeq_epi8(_mm_min_epu8(b, width2), b));
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(in)); mask != 0; mask &= mask - 1) {
      const size_t at = start + static_cast<size_t>(std::countr_zero(mask));
      if (Matches(p + at)) return at;
    }
  }
#endif
  auto in_range = [](char c, const Anchor& anchor) {
    return static_cast<unsigned char>(static_cast<unsigned char>(c) - anchor.low) <= anchor.width;
  };
  for (; start <= last; ++start) {
    if (in_range(p[start + first_.offset], first_) &&
        in_range(p[start + second_.offset], second_) && Matches(p + start)) {
      return start;
    }
  }
  return std::string_view::npos;
}

}  // namespace engine::tools
