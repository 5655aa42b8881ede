// The character database behind unicode.h: compact range tables made from
// ICU's data by make_unicode_tables.cpp, so every build (Windows too) answers
// the same without ICU at run time. unicode_tables_test.cpp checks them
// against ICU over every code point.
#ifndef BASE_TEXT_UNICODE_TABLES_H_
#define BASE_TEXT_UNICODE_TABLES_H_

#include <cstdint>
#include <span>

namespace base::text::internal {

// The general category, numbered as ICU's UCharCategory.
enum class Category : uint8_t {
  kUnassigned = 0,
  kUppercaseLetter,
  kLowercaseLetter,
  kTitlecaseLetter,
  kModifierLetter,
  kOtherLetter,
  kNonSpacingMark,
  kEnclosingMark,
  kCombiningSpacingMark,
  kDecimalDigitNumber,
  kLetterNumber,
  kOtherNumber,
  kSpaceSeparator,
  kLineSeparator,
  kParagraphSeparator,
  kControl,
  kFormat,
  kPrivateUse,
  kSurrogate,
  kDashPunctuation,
  kStartPunctuation,
  kEndPunctuation,
  kConnectorPunctuation,
  kOtherPunctuation,
  kMathSymbol,
  kCurrencySymbol,
  kModifierSymbol,
  kOtherSymbol,
  kInitialPunctuation,
  kFinalPunctuation,
};

// The scripts the text rules tell apart; every other script is kOther.
enum class ScriptClass : uint8_t { kOther = 0, kHan, kHiragana, kKatakana, kHangul };

// A run of code points with one value, from `first` up to the next run's
// first code point, packed as first << 8 | value. The runs are sorted and
// the first starts at U+0000.
using PackedRun = uint32_t;

// Code points first, first + stride, ... up to last map to themselves plus
// delta; those in between (stride 2) and those in no range map to themselves.
struct CaseRange {
  char32_t first;
  char32_t last;
  int32_t delta;
  uint8_t stride;
};

std::span<const PackedRun> CategoryRuns();
std::span<const PackedRun> ScriptRuns();
// Simple lowercase mapping (UnicodeData.txt's field 13).
std::span<const CaseRange> LowerRanges();
// Simple case folding (CaseFolding.txt's C and S entries).
std::span<const CaseRange> FoldRanges();
// The Unicode version the tables were made from.
const char* TablesUnicodeVersion();

}  // namespace base::text::internal

#endif  // BASE_TEXT_UNICODE_TABLES_H_
