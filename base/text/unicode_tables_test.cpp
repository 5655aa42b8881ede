// The tables against the ICU they were made from, over every code point, so
// an ICU with a newer Unicode shows here first (scripts/unicode-tables makes
// them again).
#include "base/text/unicode_tables.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "base/text/unicode.h"

namespace base::text {
namespace {

// Reduces ICU's script codes to the values ScriptOf can return, so that the two can be compared
// directly.
Script IcuScript(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  switch (uscript_getScript(c, &status)) {
    case USCRIPT_HAN:
      return Script::kHan;
    case USCRIPT_HIRAGANA:
      return Script::kHiragana;
    case USCRIPT_KATAKANA:
      return Script::kKatakana;
    case USCRIPT_HANGUL:
      return Script::kHangul;
    default:
      return Script::kOther;
  }
}

// Fails when the tables and the ICU in use come from different Unicode versions, which helps
// explain mismatches in the test below.
TEST(UnicodeTablesTest, MadeFromThisIcusUnicodeVersion) {
  EXPECT_STREQ(internal::TablesUnicodeVersion(), U_UNICODE_VERSION);
}

TEST(UnicodeTablesTest, EveryCodePointAgreesWithIcu) {
  // Separators and the control, format, private use, surrogate and unassigned categories are left
  // out, as in IsPrint.
  constexpr uint32_t kPrintable =
      U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
  int mismatches = 0;
  // Stopping at 20 mismatches keeps a wholly different table from flooding the output.
  for (UChar32 c = 0; c <= 0x10FFFF && mismatches < 20; ++c) {
    const auto r = static_cast<char32_t>(c);
    const uint32_t mask = U_GET_GC_MASK(c);
    // Below 0x80 the expected answer is a range, because the space is printable there although its
    // category, a separator, is not in the mask.
    const bool print = c < 0x80 ? (c >= 0x20 && c < 0x7F) : (mask & kPrintable) != 0;
    const bool ok = IsPrint(r) == print && IsLetter(r) == static_cast<bool>(u_isalpha(c)) &&
                    IsDigit(r) == static_cast<bool>(u_isdigit(c)) &&
                    IsPunct(r) == ((mask & U_GC_P_MASK) != 0) &&
                    IsSymbol(r) == ((mask & U_GC_S_MASK) != 0) &&
                    IsControl(r) == (u_charType(c) == U_CONTROL_CHAR) &&
                    ScriptOf(r) == (c < 0x80 ? Script::kOther : IcuScript(c)) &&
                    SimpleLower(r) == static_cast<char32_t>(u_tolower(c)) &&
                    SimpleFold(r) == static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
    if (!ok) {
      ++mismatches;
      ADD_FAILURE() << "U+" << std::hex << c << " differs from ICU";
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace base::text
