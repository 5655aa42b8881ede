// The Script of a code point by ICU, for the table generator and the test
// that checks the tables (Linux builds only, where ICU is there).
#ifndef BASE_TEXT_ICU_SCRIPT_H_
#define BASE_TEXT_ICU_SCRIPT_H_

#include <unicode/uscript.h>

#include "base/text/unicode.h"

namespace base::text::internal {

inline Script IcuScriptOf(UChar32 c) {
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

}  // namespace base::text::internal

#endif  // BASE_TEXT_ICU_SCRIPT_H_
