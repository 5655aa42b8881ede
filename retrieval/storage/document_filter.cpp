/*
 * Turns a document query into a LIKE pattern and a list of column conditions, without building any
 * SQL. The paging numbers are checked first, then the search text is trimmed and escaped, then
 * each filter key is looked up in a fixed table. The first failure ends the work, so a caller gets
 * either a complete filter or an error.
 */
#include "retrieval/storage/document_filter.h"

#include <fmt/core.h>

#include <array>
#include <utility>

#include "base/text/quote.h"
#include "base/text/trim.h"

namespace retrieval::storage {
namespace {

// Pairs an accepted key with its column. Column names in the result come only from here, not from
// the key's own text.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kFilterColumns = {{
    {"status", "status"},
    {"type", "doc_type"},
    {"doc_type", "doc_type"},
    {"name", "name"},
    {"path", "file_path"},
    {"file_path", "file_path"},
}};

}  // namespace

std::string EscapeLike(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The backslash needs escaping too, or one in the search text would act on the character after
    // it. The search "50%" becomes "50\%" and then the pattern "%50\%%".
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

base::Status ValidateDocumentQuery(const DocumentQuery& query) {
  if (query.limit < 0) {
    return base::Fail(fmt::format("limit must be >= 0, got {}", query.limit),
                      base::ErrorKind::kInvalidArgument);
  }
  if (query.offset < 0) {
    return base::Fail(fmt::format("offset must be >= 0, got {}", query.offset),
                      base::ErrorKind::kInvalidArgument);
  }
  return base::Ok();
}

base::Result<DocumentFilter> BuildDocumentFilter(const DocumentQuery& query) {
  RETURN_IF_ERROR(ValidateDocumentQuery(query));
  DocumentFilter filter;
  std::string_view search = base::text::TrimSpace(query.search);
  if (!search.empty()) filter.like_pattern = "%" + EscapeLike(search) + "%";
  // std::map keeps its keys in ascending byte order.
  for (const auto& [key, values] : query.filters) {
    // Stays empty when no table entry matches, which is how an unknown key is noticed below.
    std::string_view column;
    for (const auto& [known, mapped] : kFilterColumns) {
      if (key == known) column = mapped;
    }
    if (column.empty()) {
      return base::Fail(fmt::format("unsupported document filter {} (supported: status, type, "
                                    "name, path)",
                                    base::text::Quote(key)),
                        base::ErrorKind::kInvalidArgument);
    }
    if (values.empty()) continue;
    filter.conditions.push_back(ColumnCondition{key, std::string(column), values});
  }
  return filter;
}

}  // namespace retrieval::storage
