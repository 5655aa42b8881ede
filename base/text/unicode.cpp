#include "base/text/unicode.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace base::text {

bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r > 0x10FFFF) return false;
  constexpr uint32_t kPrintable =
      U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(r)) & kPrintable) != 0;
}

bool IsPunct(char32_t r) {
  if (r > 0x10FFFF) return false;
  return (U_GET_GC_MASK(static_cast<UChar32>(r)) & U_GC_P_MASK) != 0;
}

bool IsSymbol(char32_t r) {
  if (r > 0x10FFFF) return false;
  return (U_GET_GC_MASK(static_cast<UChar32>(r)) & U_GC_S_MASK) != 0;
}

bool IsControl(char32_t r) {
  if (r > 0x10FFFF) return false;
  return u_charType(static_cast<UChar32>(r)) == U_CONTROL_CHAR;
}

bool IsCJKScript(char32_t r) {
  if (r < 0x80 || r > 0x10FFFF) return false;
  UErrorCode status = U_ZERO_ERROR;
  UScriptCode script = uscript_getScript(static_cast<UChar32>(r), &status);
  if (U_FAILURE(status)) return false;
  return script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA ||
         script == USCRIPT_HANGUL;
}

}  // namespace base::text
