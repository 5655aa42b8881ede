// Unicode character classes with the same membership as Go's unicode package,
// for the rules that depend on them (trimming, quoting).
#ifndef BASE_TEXT_UNICODE_H_
#define BASE_TEXT_UNICODE_H_

namespace base::text {

// White space: '\t', '\n', '\v', '\f', '\r', ' ', U+0085, U+00A0 and the
// separators (U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool IsSpace(char32_t r);

// Printable: letters, marks, numbers, punctuation, symbols and the ASCII space.
// Other spaces, controls, format characters, private use and unassigned code
// points are not.
bool IsPrint(char32_t r);

// Unicode punctuation (general categories Pc, Pd, Ps, Pe, Pi, Pf, Po).
bool IsPunct(char32_t r);
// Unicode symbols (general categories Sm, Sc, Sk, So).
bool IsSymbol(char32_t r);
// Control characters (general category Cc).
bool IsControl(char32_t r);
// Characters of the Han, Hiragana, Katakana and Hangul scripts (the Script
// property, not Script_Extensions).
bool IsCJKScript(char32_t r);

}  // namespace base::text

#endif  // BASE_TEXT_UNICODE_H_
