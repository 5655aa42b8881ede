/*
 * Argument checks that normalise what a caller sent or stop at the first bad value with an
 * invalid-argument error. Question requests pass through two stages: names with a dedicated
 * explanation are refused first, then the general allow-list check runs. A separate parser works
 * the other way round, recovering field names from description text. The functions share no state
 * and can be called in any order.
 */
#include "pkg/tooldesc/checks.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text/ascii.h"
#include "base/text/quote.h"
#include "base/text/trim.h"
#include "pkg/tooldesc/field_lists.h"

namespace tooldesc {

base::Result<Paging> CheckPaging(int64_t page_index, int64_t page_size) {
  // Zero must be replaced before the range test, since it would fail it; the size below follows
  // the same pattern.
  if (page_index == 0) page_index = 1;
  if (page_index < 0)
    return base::Fail("pageIndex must be at least 1", base::ErrorKind::kInvalidArgument);
  if (page_size == 0) page_size = 20;
  if (page_size < 1 || page_size > 100) {
    return base::Fail("pageSize must be between 1 and 100", base::ErrorKind::kInvalidArgument);
  }
  return Paging{page_index, page_size};
}

base::Result<std::vector<std::string>> CheckFields(std::span<const std::string> requested,
                                                   std::span<const std::string> allowed) {
  std::vector<std::string> kept;
  if (requested.empty()) return kept;
  for (const std::string& raw : requested) {
    // The view points into the caller's string; the kept entry is a copy, so the result outlives
    // the request.
    std::string_view name = base::text::TrimSpace(raw);
    if (name.empty()) continue;
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      return base::Fail(fmt::format("unknown field {} — allowed: {}", base::text::Quote(name),
                                    fmt::join(allowed, ", ")),
                        base::ErrorKind::kInvalidArgument);
    }
    kept.emplace_back(name);
  }
  return kept;
}

std::vector<std::string> FieldListFromDesc(std::string_view text) {
  constexpr std::string_view kMarker = "Available fields: ";
  std::vector<std::string> names;
  size_t start = text.find(kMarker);
  if (start == std::string_view::npos) return names;
  std::string_view list = text.substr(start + kMarker.size());
  // With no terminator, find_first_of gives npos and substr keeps the whole rest.
  list = list.substr(0, list.find_first_of(";.\n"));
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view piece = base::text::TrimSpace(list.substr(0, comma));
    if (!piece.empty()) names.emplace_back(piece);
    // Needed for termination: npos + 1 wraps to 0, so remove_prefix would drop nothing and the
    // loop would repeat the last piece forever.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return names;
}

base::Result<std::vector<std::string>> CheckQuestionFields(std::span<const std::string> requested) {
  // The whole request is scanned before any allow-list check, so {"foo", "stem"} gets the "stem"
  // message.
  for (const std::string& raw : requested) {
    std::string_view name = base::text::TrimSpace(raw);
    if (base::text::EqualFoldAscii(name, "stem")) {
      return base::Fail(
          "\"stem\" is not a returned field — it is the document's search index; call "
          "question_doc_get for the text",
          base::ErrorKind::kInvalidArgument);
    }
    if (base::text::EqualFoldAscii(name, "questionContents")) {
      return base::Fail(
          "\"questionContents\" was retired — each part is an item node of the document; call "
          "question_doc_get",
          base::ErrorKind::kInvalidArgument);
    }
  }
  return CheckFields(requested, QuestionFields());
}

}  // namespace tooldesc
