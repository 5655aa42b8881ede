// The text rules that decide when two words, meanings or answers are the
// same: white-space collapsing, lower-casing and the keys built from them.
// White space is Unicode white space; letters and digits are Unicode's.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_TEXT_RULES_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_TEXT_RULES_H_

#include <string>
#include <string_view>

namespace desktop::vocab {

// `text` split at runs of white space and joined with single blanks, so
// leading and trailing white space go.
std::string CollapseSpace(std::string_view text);

// Each character lower-cased by its simple mapping; an invalid UTF-8 byte
// becomes U+FFFD.
std::string ToLower(std::string_view text);

// What identifies a word within a set: collapsed, then lower-cased.
std::string WordKey(std::string_view word);

// The comparison form of a meaning or an answer (the same rule as WordKey).
std::string NormalizeText(std::string_view text);

// The form in which spellings are compared: trimmed, lower-cased, without
// tabs, blanks, apostrophes ('), hyphen-minus, low lines and right single
// quotation marks (U+2019), so "ice-cream", "ice cream" and "icecream" agree.
// Line breaks inside the text stay.
std::string SpellKey(std::string_view text);

// The minimum-effort rule: trimmed, the answer is not empty, is not the
// prompt again under Unicode case folding, and holds at least two letters or
// decimal digits.
bool EffortOK(std::string_view answer, std::string_view prompt);

}  // namespace desktop::vocab

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_TEXT_RULES_H_
