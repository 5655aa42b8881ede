// The records of the retrieval store: imported documents, their passages
// (chunks) with optional embedding vectors, ranked search results, the
// question put to the document list, and the two wiki tables.
//
// Plain values: the store copies them in and out, callers own them.
#ifndef RETRIEVAL_STORAGE_RECORDS_H_
#define RETRIEVAL_STORAGE_RECORDS_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/rfc3339.h"

namespace retrieval::storage {

using Time = base::text::Time;

// One imported file.
struct Document {
  std::string id;
  std::string name;          // display name; a folder part is cut off at the next open
  std::string file_path;     // where the user's file was
  std::string storage_path;  // where the knowledge base keeps its copy
  std::string doc_type;
  std::string content_type;
  std::string status;  // indexing stage written by the knowledge base
  std::string error;   // failure text of the last indexing
  Time created_at{};   // set by the store on creation
  Time updated_at{};   // set on creation and on every status update
};

// One passage of a document.
struct Chunk {
  std::string id;
  std::string document_id;
  std::string text;
  int64_t index = 0;  // position of the chunk in its document
  int64_t page = 0;   // 0: none
  std::string section;
  std::vector<float> embedding;  // empty: no vector
  Time created_at{};             // the zero time counts as unset
};

// A chunk as a scan of the store reads it: views into the row, valid while
// the row is visited.
struct ChunkRow {
  std::string_view id;
  std::string_view document_id;
  std::string_view text;
  int64_t index = 0;
  int64_t page = 0;
  std::string_view section;
  std::string_view vector_bytes;  // as stored (embedding_blob.h)
  Time created_at{};
};

struct SearchResult {
  Chunk chunk;
  double score = 0;
};

// What ListDocuments and CountDocuments look for. Filter keys are "status",
// "type" / "doc_type", "name" and "path" / "file_path"; a key's list holds
// the accepted values (an empty list adds no condition).
struct DocumentQuery {
  std::string search;  // substring of the name or the file path
  std::map<std::string, std::vector<std::string>> filters;
  int64_t limit = 0;  // 0: no limit
  int64_t offset = 0;
};

struct WikiIndex {
  std::string id;
  std::string title;
  std::string description;
  Time created_at{};
  Time updated_at{};
};

struct WikiEntry {
  std::string id;
  std::string index_id;
  std::string title;
  std::string body;
  Time created_at{};
  Time updated_at{};
};

}  // namespace retrieval::storage

#endif  // RETRIEVAL_STORAGE_RECORDS_H_
