/*
 * Answers questions about single code points by binary search in sorted range tables. Category and
 * script lookups go through RunValue, case mappings through MapCase. Several of the public
 * functions settle ASCII with plain comparisons first and never reach the tables for it. EqualFold
 * adds UTF-8 decoding on top of the folding.
 */
#include "base/text/unicode.h"

#include <algorithm>
#include <cstdint>

#include "base/text/unicode_tables.h"
#include "base/text/utf8.h"

namespace base::text {
namespace {

using internal::CaseRange;
using internal::Category;
using internal::PackedRun;

// The value of the run holding `r` (r <= U+10FFFF; the first run starts at 0).
uint8_t RunValue(std::span<const PackedRun> runs, char32_t r) {
  // The low byte is 0xFF so that a run starting exactly at r sorts no later than the key, whatever
  // its value. For r = 0x41 the key is 0x41FF, and upper_bound gives the first run starting after
  // 0x41.
  const PackedRun key = static_cast<PackedRun>(r) << 8 | 0xFF;
  const auto after = std::upper_bound(runs.begin(), runs.end(), key);
  // Stepping back is valid because the run starting at 0 is never above the key.
  return static_cast<uint8_t>(*(after - 1) & 0xFF);
}

Category CategoryOf(char32_t r) {
  // Without this check the search would still return the value of some run.
  if (r > kMaxRune) return Category::kUnassigned;
  return static_cast<Category>(RunValue(internal::CategoryRuns(), r));
}

char32_t MapCase(std::span<const CaseRange> ranges, char32_t r) {
  // Finds the first range that does not end before r, which needs ranges sorted and free of
  // overlap. That range may still begin after r, hence the test of first below.
  const auto it =
      std::lower_bound(ranges.begin(), ranges.end(), r,
                       [](const CaseRange& range, char32_t c) { return range.last < c; });
  // In a range from U+0100 with stride 2, U+0101 is at offset 1 and so stays as it is.
  if (it == ranges.end() || r < it->first || (r - it->first) % it->stride != 0) return r;
  return static_cast<char32_t>(static_cast<int64_t>(r) + it->delta);
}

bool IsLetterCategory(Category c) {
  return c >= Category::kUppercaseLetter && c <= Category::kOtherLetter;
}

bool IsPunctCategory(Category c) {
  switch (c) {
    case Category::kDashPunctuation:
    case Category::kStartPunctuation:
    case Category::kEndPunctuation:
    case Category::kConnectorPunctuation:
    case Category::kOtherPunctuation:
    case Category::kInitialPunctuation:
    case Category::kFinalPunctuation:
      return true;
    default:
      return false;
  }
}

bool IsSymbolCategory(Category c) {
  // Relies on the four symbol categories being numbered in a row; punctuation has other values
  // between its members, so it needs the switch above.
  return c >= Category::kMathSymbol && c <= Category::kOtherSymbol;
}

}  // namespace

bool IsPrint(char32_t r) {
  // U+0020 is a separator by category, so the tables alone would call it unprintable.
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  const Category c = CategoryOf(r);
  // Letters, marks and numbers sit together at the start of the numbering.
  return (c >= Category::kUppercaseLetter && c <= Category::kOtherNumber) || IsPunctCategory(c) ||
         IsSymbolCategory(c);
}

bool IsLetter(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  return IsLetterCategory(CategoryOf(r));
}

bool IsDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return CategoryOf(r) == Category::kDecimalDigitNumber;
}

bool IsPunct(char32_t r) { return IsPunctCategory(CategoryOf(r)); }

bool IsSymbol(char32_t r) { return IsSymbolCategory(CategoryOf(r)); }

bool IsControl(char32_t r) { return CategoryOf(r) == Category::kControl; }

Script ScriptOf(char32_t r) {
  if (r < 0x80 || r > kMaxRune) return Script::kOther;
  switch (static_cast<internal::ScriptClass>(RunValue(internal::ScriptRuns(), r))) {
    case internal::ScriptClass::kHan:
      return Script::kHan;
    case internal::ScriptClass::kHiragana:
      return Script::kHiragana;
    case internal::ScriptClass::kKatakana:
      return Script::kKatakana;
    case internal::ScriptClass::kHangul:
      return Script::kHangul;
    case internal::ScriptClass::kOther:
      break;
  }
  return Script::kOther;
}

bool IsCJKScript(char32_t r) { return ScriptOf(r) != Script::kOther; }

char32_t SimpleLower(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + ('a' - 'A') : r;
  return MapCase(internal::LowerRanges(), r);
}

char32_t SimpleFold(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + ('a' - 'A') : r;
  return MapCase(internal::FoldRanges(), r);
}

bool EqualFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    // Each side advances by its own size, so texts of different byte length can match: U+212A
    // takes 3 bytes and "k" takes 1.
    const DecodedRune ra = DecodeRune(a);
    const DecodedRune rb = DecodeRune(b);
    a.remove_prefix(ra.size);
    b.remove_prefix(rb.size);
    if (ra.rune != rb.rune && SimpleFold(ra.rune) != SimpleFold(rb.rune)) return false;
  }
  // If one text is a prefix of the other, the longer one still has bytes left here and the answer
  // is false.
  return a.empty() && b.empty();
}

}  // namespace base::text
