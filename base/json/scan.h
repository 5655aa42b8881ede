// Finding JSON values inside text by their tokens, without decoding them:
// where the first value of a text ends (the rest is someone else's), and the
// members of an object as spans of the original bytes (a reply's `data`
// handed on exactly as it stood).
#ifndef BASE_JSON_SCAN_H_
#define BASE_JSON_SCAN_H_

#include <cstddef>
#include <string_view>
#include <vector>

namespace base::json {

// The length of the prefix of `text` that holds its first JSON value (white
// space before it included). Nothing is checked: a value that never ends, or
// a token that is no JSON, gives a prefix the JSON reader then refuses.
size_t FirstValueEnd(std::string_view text);

struct MemberSpan {
  std::string_view key;    // the key's string token, quotes and escapes included
  std::string_view value;  // the value's text, exactly as written
};

// The members of one JSON object in written order (repeated keys included).
// `object_text` must be one valid JSON object, surrounding white space
// allowed: check it with the reader first.
std::vector<MemberSpan> ObjectMembers(std::string_view object_text);

}  // namespace base::json

#endif  // BASE_JSON_SCAN_H_
