/*
 * Reads the data of platform replies into checked values: a record, a list with its total, or a
 * new id. Each reader parses the JSON first, takes null as an empty answer, and reports a wrong
 * type through CannotRead, so the wording and the parse error kind stay the same for callers that
 * add their own prefix.
 */
#include "clients/agent/desktop/internal/tools/platform/record_reply.h"

#include <fmt/core.h>

#include "base/json/typed_read.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"

namespace desktop::tools {

using base::json::Value;

base::Result<Value> DecodeRecord(std::string_view data) {
  ASSIGN_OR_RETURN(Value value, DecodeJSON(data));
  // Null is let through as null, so callers must handle it before they look up members.
  if (!value.is_object() && !value.is_null())
    return base::Fail(CannotRead("the record", "an object"));
  return value;
}

base::Result<ListReply> DecodeListReply(std::string_view data) {
  ASSIGN_OR_RETURN(Value value, DecodeJSON(data));
  ListReply reply;
  if (value.is_null()) return reply;
  if (!value.is_object()) return base::Fail(CannotRead("the list reply", "an object"));
  if (const Value* list = base::json::Member(value, "list"); list != nullptr && !list->is_null()) {
    if (!list->is_array()) return base::Fail(CannotRead("list", "an array"));
    for (const Value& item : list->AsArray()) {
      // One bad element fails the whole reply. Null elements pass and stay in the list.
      if (!item.is_object() && !item.is_null()) {
        return base::Fail(CannotRead("an element of list", "an object"));
      }
    }
    reply.list = list->AsArray();
  }
  if (const Value* total = base::json::Member(value, "total");
      total != nullptr && !total->is_null()) {
    std::optional<int64_t> n = total->GetInt64();
    // An unreadable total is an error, while an absent or null one leaves the default.
    if (!n) return base::Fail(CannotRead("total", "an integer"));
    reply.total = *n;
  }
  return reply;
}

base::Result<uint64_t> DecodeIDReply(std::string_view data) {
  ASSIGN_OR_RETURN(Value value, DecodeJSON(data));
  if (value.is_null()) return uint64_t{0};
  if (!value.is_object()) return base::Fail(CannotRead("the reply", "an object"));
  const Value* id = base::json::Member(value, "id");
  // 0 stands for no id given. A present id of the wrong type, such as "812", fails instead.
  if (id == nullptr || id->is_null()) return uint64_t{0};
  std::optional<uint64_t> n = id->GetUint64();
  if (!n) return base::Fail(CannotRead("id", "an unsigned integer"));
  return *n;
}

std::string RecordText(const Value& record, std::string_view key) {
  const Value* value = record.Find(key);
  // A number is not converted: an absent key and a value that is no string both give empty text.
  return value != nullptr && value->is_string() ? value->AsString() : std::string();
}

base::Error CannotRead(std::string_view what, std::string_view as) {
  return base::Error(fmt::format("cannot read {} as {}", what, as), base::ErrorKind::kParse);
}

}  // namespace desktop::tools
