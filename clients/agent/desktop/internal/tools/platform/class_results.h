// How the class tools turn a platform reply into the text the model reads,
// where that is more than the reply itself: a list cut down to the asked
// fields (and, for the roster, to the asked page), a join application, and a
// join-request decision.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_CLASS_RESULTS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_CLASS_RESULTS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error/error.h"

namespace desktop::tools::internal {

// The page of a list held whole: rows s*(p-1) up to s*p (or the end).
struct RowPage {
  int64_t page_index;
  int64_t page_size;
};

// `data` as an object (null counts as an empty one) whose "list" (an empty
// list when absent or no list) is first cut to `page` when given, then cut
// down to `requested` fields or `defaults`; the other members stay as the
// platform sent them. Data that is no object fails with "unexpected
// response: <cause>".
base::Result<std::string> FilteredList(std::string_view data,
                                       std::span<const std::string> requested,
                                       std::span<const std::string> defaults,
                                       std::optional<RowPage> page = std::nullopt);

// {"status": "applied"} with "id", "classId", "userId" and "message" copied
// from the reply when present and not null. Data that is no object fails with
// "unexpected response: <cause>"; null counts as an empty object.
base::Result<std::string> ApplicationResult(std::string_view data);

// {"status": word, "requestId": ...} with "classId" and "userId" copied from
// the reply when present and not null. The request id is the reply's "id"
// when that is a number above 0, else `sent_id`. A reply that cannot be read
// is answered from the request alone.
std::string DecisionResult(std::string_view data, std::string_view word, uint64_t sent_id);

}  // namespace desktop::tools::internal

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_CLASS_RESULTS_H_
