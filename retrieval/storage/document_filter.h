// The conditions of a DocumentQuery, checked and escaped before any SQL runs.
//
// The search text only ever travels as a LIKE pattern whose "%", "_" and "\"
// are escaped (matched with ESCAPE '\'), and every filter value as a bound
// parameter, so nothing a user types can change what the query means.
#ifndef RETRIEVAL_STORAGE_DOCUMENT_FILTER_H_
#define RETRIEVAL_STORAGE_DOCUMENT_FILTER_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "retrieval/storage/records.h"

namespace retrieval::storage {

// One filter key's condition: `column` must hold one of `values`.
struct ColumnCondition {
  std::string key;
  std::string column;
  std::vector<std::string> values;
};

struct DocumentFilter {
  // "%" + escaped search text + "%", matched against the name or the file
  // path; none when the trimmed search text is empty.
  std::optional<std::string> like_pattern;
  // In ascending byte order of the keys; keys with an empty list add none.
  std::vector<ColumnCondition> conditions;
};

// "limit must be >= 0, got %d", else "offset must be >= 0, got %d".
base::Status ValidateDocumentQuery(const DocumentQuery& query);

// Validates the query and maps each filter key to its column; a key the
// store does not know fails with "unsupported document filter %q
// (supported: status, type, name, path)", also when its list is empty.
base::Result<DocumentFilter> BuildDocumentFilter(const DocumentQuery& query);

// A backslash before each "\", "%" and "_".
std::string EscapeLike(std::string_view text);

}  // namespace retrieval::storage

#endif  // RETRIEVAL_STORAGE_DOCUMENT_FILTER_H_
