// Trimming Unicode white space (IsSpace in unicode.h) from text.
#ifndef BASE_TEXT_TRIM_H_
#define BASE_TEXT_TRIM_H_

#include <string_view>

namespace base::text {

// `s` without leading and trailing white space. Invalid UTF-8 bytes are not
// white space.
std::string_view TrimSpace(std::string_view s);
std::string_view TrimLeftSpace(std::string_view s);
std::string_view TrimRightSpace(std::string_view s);

}  // namespace base::text

#endif  // BASE_TEXT_TRIM_H_
