// The JSON form of the knowledge base's records, as the hub hands them to
// the page: keys in field order, times RFC 3339 in UTC with nanoseconds.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_RECORDS_JSON_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_RECORDS_JSON_H_

#include "base/json/value.h"
#include "clients/agent/desktop/internal/knowledge/service.h"

namespace desktop::knowledge {

// id, name, file_path, storage_path, doc_type, content_type, status, error
// (left out when empty), created_at, updated_at.
base::json::Value ToJson(const Document& document);
// document_name, document_type, section (left out when empty), page (left
// out when 0), text.
base::json::Value ToJson(const Citation& citation);
// document_count, chunk_count, avg_chunk_size, index_type, embedding_model,
// embedding_dimension, failed_documents.
base::json::Value ToJson(const KBStats& stats);

}  // namespace desktop::knowledge

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_RECORDS_JSON_H_
