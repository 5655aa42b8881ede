/*
 * Reads the data of a platform reply as a JSON object and renders a class tool's answer from it.
 * The three entry points share DataObject but treat its failure differently: FilteredList and
 * ApplicationResult pass the error on, while DecisionResult falls back to an empty object and
 * still answers.
 */
#include "clients/agent/desktop/internal/tools/platform/class_results.h"

#include <utility>

#include "base/json/value.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"
#include "clients/agent/desktop/internal/tools/platform/tool_args.h"
#include "clients/agent/desktop/internal/tools/platform/tool_json.h"

namespace desktop::tools::internal {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

// The reply's data as an object: null is an empty object, anything that is no
// object fails.
base::Result<Object> DataObject(std::string_view data) {
  ASSIGN_OR_RETURN(Value value, DecodeJSON(data), "unexpected response");
  if (value.is_null()) return Object{};
  if (!value.is_object()) {
    return base::Fail(base::Error::Wrap(
        "unexpected response", base::Error("data is not a JSON object", base::ErrorKind::kParse)));
  }
  return std::move(value.AsObject());
}

// Rows s*(p-1) to s*p of `rows`, without overflow for any page index.
Array CutPage(Array rows, RowPage page) {
  const uint64_t size = static_cast<uint64_t>(page.page_size);
  const uint64_t skipped_pages = static_cast<uint64_t>(page.page_index) - 1;
  // Comparing page counts before multiplying keeps skipped_pages * size from overflowing. With 45
  // rows and size 20, page 3 skips 2 pages, passes as 2 < 3 and gives rows 40 to 44; page 4 stops
  // here. With exactly 40 rows, page 3 also passes and is stopped by the check on start.
  if (size == 0 || skipped_pages >= rows.size() / size + 1) return {};
  const uint64_t start = skipped_pages * size;
  if (start >= rows.size()) return {};
  const uint64_t end = std::min<uint64_t>(start + size, rows.size());
  return Array(std::make_move_iterator(rows.begin() + static_cast<ptrdiff_t>(start)),
               std::make_move_iterator(rows.begin() + static_cast<ptrdiff_t>(end)));
}

void CopyPresent(const Object& from, Object& to, std::string_view key) {
  if (const Value* v = from.Find(key); v != nullptr && !v->is_null()) to.Set(std::string(key), *v);
}

}  // namespace

base::Result<std::string> FilteredList(std::string_view data,
                                       std::span<const std::string> requested,
                                       std::span<const std::string> defaults,
                                       std::optional<RowPage> page) {
  ASSIGN_OR_RETURN(Object object, DataObject(data));
  Array rows;
  if (Value* list = object.Find("list"); list != nullptr && list->is_array()) {
    rows = std::move(list->AsArray());
  }
  // Cutting comes before filtering, so fields are picked only for the rows that are kept.
  if (page) rows = CutPage(std::move(rows), *page);
  object.Set("list", FieldFilter(Value(std::move(rows)), requested, defaults));
  return MarshalToolJSON(Value(std::move(object)));
}

base::Result<std::string> ApplicationResult(std::string_view data) {
  ASSIGN_OR_RETURN(Object reply, DataObject(data));
  Object result{{"status", Value("applied")}};
  for (std::string_view key : {"id", "classId", "userId", "message"}) {
    CopyPresent(reply, result, key);
  }
  return MarshalToolJSON(Value(std::move(result)));
}

std::string DecisionResult(std::string_view data, std::string_view word, uint64_t sent_id) {
  // The caller gets here only after the post succeeded, so an unreadable reply must not make the
  // decision look failed.
  Object reply = DataObject(data).value_or(Object{});
  uint64_t request_id = NumberToUint(reply.Find("id")).value_or(0);
  if (request_id == 0) request_id = sent_id;
  Object result{{"status", Value(word)}, {"requestId", Value(request_id)}};
  CopyPresent(reply, result, "classId");
  CopyPresent(reply, result, "userId");
  return MarshalToolJSON(Value(std::move(result)));
}

}  // namespace desktop::tools::internal
