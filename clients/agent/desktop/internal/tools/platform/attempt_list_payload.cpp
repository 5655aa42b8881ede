/*
 * Builds the answer-history body from the tool's arguments, ids first, then dates, then paging,
 * and returns at the first date or paging error.
 */
#include "clients/agent/desktop/internal/tools/platform/attempt_list_payload.h"

#include <fmt/core.h>

#include "clients/agent/desktop/internal/tools/platform/normalize_date.h"
#include "clients/agent/desktop/internal/tools/platform/tool_args.h"

namespace desktop::tools {

base::Result<base::json::Object> AttemptListPayload(const Args& args) {
  base::json::Object payload;
  for (const char* key : {"goalId", "chapterId"}) {
    std::optional<uint64_t> id = NumberToUint(args.Find(key));
    if (id && *id > 0) payload.Set(key, *id);
  }
  for (const char* key : {"dateFrom", "dateTo"}) {
    std::string text = StringArg(args, key);
    if (text.empty()) continue;
    // Only "dateTo" is moved to the end of its day, so the last day of the range is included in
    // full.
    ASSIGN_OR_RETURN(std::string date, NormalizeDate(text, std::string_view(key) == "dateTo"),
                     fmt::format("invalid {}", key));
    payload.Set(key, std::move(date));
  }
  ASSIGN_OR_RETURN(tooldesc::Paging paging, PageArgs(args));
  payload.Set("pageIndex", paging.page_index);
  payload.Set("pageSize", paging.page_size);
  return payload;
}

}  // namespace desktop::tools
