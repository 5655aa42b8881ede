// Writes unicode_tables.cpp (to standard output) from the ICU this program is
// linked with. scripts/unicode-tables runs it and formats the result; run it
// again when unicode_tables_test.cpp finds that ICU and the tables differ.
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/uversion.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/text/unicode_tables.h"

namespace {

using base::text::internal::Category;
using base::text::internal::ScriptClass;

static_assert(static_cast<int>(Category::kUnassigned) == U_UNASSIGNED);
static_assert(static_cast<int>(Category::kControl) == U_CONTROL_CHAR);
static_assert(static_cast<int>(Category::kDecimalDigitNumber) == U_DECIMAL_DIGIT_NUMBER);
static_assert(static_cast<int>(Category::kOtherSymbol) == U_OTHER_SYMBOL);
static_assert(static_cast<int>(Category::kFinalPunctuation) == U_FINAL_PUNCTUATION);
static_assert(static_cast<int>(Category::kFinalPunctuation) + 1 == U_CHAR_CATEGORY_COUNT);

constexpr UChar32 kLast = 0x10FFFF;

ScriptClass ScriptOf(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  switch (uscript_getScript(c, &status)) {
    case USCRIPT_HAN:
      return ScriptClass::kHan;
    case USCRIPT_HIRAGANA:
      return ScriptClass::kHiragana;
    case USCRIPT_KATAKANA:
      return ScriptClass::kKatakana;
    case USCRIPT_HANGUL:
      return ScriptClass::kHangul;
    default:
      return ScriptClass::kOther;
  }
}

template <typename ValueOf>
void PrintRuns(const char* name, ValueOf value_of) {
  std::printf("constexpr PackedRun %s[] = {\n", name);
  int previous = -1;
  const char* separator = "";
  for (UChar32 c = 0; c <= kLast; ++c) {
    const int value = value_of(c);
    if (value == previous) continue;
    std::printf("%s0x%X", separator, static_cast<unsigned>(c) << 8 | static_cast<unsigned>(value));
    separator = ",";
    previous = value;
  }
  std::printf("\n};\n\n");
}

template <typename Map>
void PrintCaseRanges(const char* name, Map map) {
  struct Range {
    UChar32 first, last;
    int32_t delta;
    int stride;
  };
  std::vector<Range> ranges;
  for (UChar32 c = 0; c <= kLast; ++c) {
    const int32_t delta = map(c) - c;
    if (delta == 0) continue;
    if (!ranges.empty()) {
      Range& r = ranges.back();
      const UChar32 gap = c - r.last;
      if (r.delta == delta && (gap == 1 || gap == 2) && (r.first == r.last || gap == r.stride)) {
        r.stride = gap;
        r.last = c;
        continue;
      }
    }
    ranges.push_back({c, c, delta, 1});
  }
  std::printf("constexpr CaseRange %s[] = {\n", name);
  const char* separator = "";
  for (const Range& r : ranges) {
    std::printf("%s{0x%X, 0x%X, %d, %d}", separator, static_cast<unsigned>(r.first),
                static_cast<unsigned>(r.last), r.delta, r.stride);
    separator = ",";
  }
  std::printf("\n};\n\n");
}

}  // namespace

int main() {
  std::printf(
      "// Made by make_unicode_tables.cpp from ICU %s (Unicode %s); do not edit.\n"
      "#include \"base/text/unicode_tables.h\"\n\n"
      "namespace base::text::internal {\nnamespace {\n\n",
      U_ICU_VERSION, U_UNICODE_VERSION);
  PrintRuns("kCategoryRuns", [](UChar32 c) { return static_cast<int>(u_charType(c)); });
  PrintRuns("kScriptRuns", [](UChar32 c) { return static_cast<int>(ScriptOf(c)); });
  PrintCaseRanges("kLowerRanges", [](UChar32 c) { return u_tolower(c); });
  PrintCaseRanges("kFoldRanges", [](UChar32 c) { return u_foldCase(c, U_FOLD_CASE_DEFAULT); });
  std::printf(
      "}  // namespace\n\n"
      "std::span<const PackedRun> CategoryRuns() { return kCategoryRuns; }\n"
      "std::span<const PackedRun> ScriptRuns() { return kScriptRuns; }\n"
      "std::span<const CaseRange> LowerRanges() { return kLowerRanges; }\n"
      "std::span<const CaseRange> FoldRanges() { return kFoldRanges; }\n"
      "const char* TablesUnicodeVersion() { return \"%s\"; }\n\n"
      "}  // namespace base::text::internal\n",
      U_UNICODE_VERSION);
  return 0;
}
