// Reading the `data` of platform replies that the record families look into:
// one record, a page of records with its total, the id of a new record, and
// a text member of a record.
// Numbers keep their exact text; member names match exactly or without
// regard to ASCII case, as a typed decoder would.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_RECORD_REPLY_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_RECORD_REPLY_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/json/value.h"

namespace desktop::tools {

// One record: an object, or null (the platform has no such record). Anything
// else, and text that is no JSON, fails with the reader's message.
base::Result<base::json::Value> DecodeRecord(std::string_view data);

struct ListReply {
  base::json::Array list;  // objects, or null for an element sent as null
  int64_t total = 0;
};

// {"list": [objects], "total": integer}; null data, list or total read as
// none. Fails with the reader's message on anything else.
base::Result<ListReply> DecodeListReply(std::string_view data);

// The "id" of {"id": unsigned integer}; 0 when data, or its id, is null or
// absent. Fails on anything else.
base::Result<uint64_t> DecodeIDReply(std::string_view data);

// The error of a create whose reply carries no id (DecodeIDReply fails or
// gives 0): the record may exist, but the tool cannot name it.
inline constexpr char kNoIDMessage[] =
    "create succeeded but response carried no id (server contract changed?)";

// The member `key` of `record` (matched exactly) when it is a text, else "".
std::string RecordText(const base::json::Value& record, std::string_view key);

// The error of reply data of another shape than the reader expects: "cannot
// read <what> as <as>", a parse error.
base::Error CannotRead(std::string_view what, std::string_view as);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_RECORD_REPLY_H_
