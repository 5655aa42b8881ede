// Checks the platform tool families run on their own arguments: paging, the
// requested fields of list and read tools, and the field list a description
// advertises.
#ifndef PKG_TOOLDESC_CHECKS_H_
#define PKG_TOOLDESC_CHECKS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"

namespace tooldesc {

struct Paging {
  int64_t page_index;
  int64_t page_size;
};

// Index 0 becomes 1 and a negative index fails; size 0 becomes 20 and a size
// outside 1..100 fails. The index is checked first.
base::Result<Paging> CheckPaging(int64_t page_index, int64_t page_size);

// The requested names trimmed of white space, blank ones dropped, in request
// order (duplicates kept). The first name that is not allowed (compared
// exactly) fails, naming the allowed list in its given order.
base::Result<std::vector<std::string>> CheckFields(std::span<const std::string> requested,
                                                   std::span<const std::string> allowed);

// The names listed after the first "Available fields: " in `text`, up to the
// first ';', '.' or line feed, split at commas and trimmed; empty when the
// text has no such list.
std::vector<std::string> FieldListFromDesc(std::string_view text);

// CheckFields against QuestionFields, after refusing "stem" and
// "questionContents" (in any letter case) with a pointer to the document tools.
base::Result<std::vector<std::string>> CheckQuestionFields(std::span<const std::string> requested);

}  // namespace tooldesc

#endif  // PKG_TOOLDESC_CHECKS_H_
