// Unicode character classes and simple case mappings, from the character
// database in unicode_tables.cpp, for the rules that depend on them
// (trimming, quoting, word splitting, case-insensitive matching). Every
// build answers the same, with or without ICU.
#ifndef BASE_TEXT_UNICODE_H_
#define BASE_TEXT_UNICODE_H_

#include <string_view>

namespace base::text {

// White space: '\t', '\n', '\v', '\f', '\r', ' ', U+0085, U+00A0 and the
// separators (U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool IsSpace(char32_t r);

// Printable: letters, marks, numbers, punctuation, symbols and the ASCII space.
// Other spaces, controls, format characters, private use and unassigned code
// points are not.
bool IsPrint(char32_t r);

// Letters (general categories Lu, Ll, Lt, Lm, Lo).
bool IsLetter(char32_t r);
// Decimal digits (general category Nd), of every script.
bool IsDigit(char32_t r);
// Unicode punctuation (general categories Pc, Pd, Ps, Pe, Pi, Pf, Po).
bool IsPunct(char32_t r);
// Unicode symbols (general categories Sm, Sc, Sk, So).
bool IsSymbol(char32_t r);
// Control characters (general category Cc).
bool IsControl(char32_t r);

// The scripts the text rules tell apart (the Script property, not
// Script_Extensions); every other script, Common and Inherited too, is kOther.
enum class Script { kOther, kHan, kHiragana, kKatakana, kHangul };
Script ScriptOf(char32_t r);
// Characters of the Han, Hiragana, Katakana and Hangul scripts.
bool IsCJKScript(char32_t r);

// The simple (one code point) lowercase mapping; a code point without one,
// or beyond U+10FFFF, maps to itself.
char32_t SimpleLower(char32_t r);
// The simple case folding, for comparing without regard to case.
char32_t SimpleFold(char32_t r);

// Whether two UTF-8 texts are equal under simple case folding, code point by
// code point; an invalid byte reads as U+FFFD.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace base::text

#endif  // BASE_TEXT_UNICODE_H_
