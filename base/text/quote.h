// Quoting text for messages the way Go's %q verb (strconv.Quote) does, so a
// value shown to the user or the model reads the same as in the original
// program: "a\tb\u200b\xff".
#ifndef BASE_TEXT_QUOTE_H_
#define BASE_TEXT_QUOTE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace base::text {

// A double-quoted literal: \a \b \f \n \r \t \v \\ \" as short escapes, other
// ASCII controls and DEL as \xXX, printable non-ASCII characters (IsPrint)
// kept, other characters as \uXXXX or \UXXXXXXXX, and each invalid UTF-8 byte
// as \xXX. Hex digits are lower case.
std::string Quote(std::string_view s);

// The longest input QuoteForMessage shows before cutting it.
inline constexpr size_t kMessageQuoteMaxBytes = 256;

// Quote for text from outside (a file, a reply, a database row) shown in an
// error message: the same literal for short text, but a text longer than
// kMessageQuoteMaxBytes is cut at a character boundary and the literal is
// followed by "…", so a huge or hostile input cannot blow up the message.
std::string QuoteForMessage(std::string_view s);

}  // namespace base::text

#endif  // BASE_TEXT_QUOTE_H_
