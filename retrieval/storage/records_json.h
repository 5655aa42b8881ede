// The records' JSON form: the keys are the records' field names in snake
// case, optional fields are left out when empty, times are RFC 3339 in UTC
// with nanoseconds, vector components are written in the shortest form that
// reads back as the same 32-bit float.
#ifndef RETRIEVAL_STORAGE_RECORDS_JSON_H_
#define RETRIEVAL_STORAGE_RECORDS_JSON_H_

#include "base/json/value.h"
#include "retrieval/storage/records.h"

namespace retrieval::storage {

base::json::Value ToJson(const Document& document);
base::json::Value ToJson(const Chunk& chunk);
base::json::Value ToJson(const SearchResult& result);
base::json::Value ToJson(const WikiIndex& index);
base::json::Value ToJson(const WikiEntry& entry);

}  // namespace retrieval::storage

#endif  // RETRIEVAL_STORAGE_RECORDS_JSON_H_
