#include "clients/agent/desktop/internal/knowledge/records_json.h"

#include "base/text/rfc3339.h"

namespace desktop::knowledge {

using base::json::Value;

Value ToJson(const Document& d) {
  Value v = Value::MakeObject({{"id", d.id},
                               {"name", d.name},
                               {"file_path", d.file_path},
                               {"storage_path", d.storage_path},
                               {"doc_type", d.doc_type},
                               {"content_type", d.content_type},
                               {"status", d.status}});
  if (!d.error.empty()) v.AsObject().Set("error", d.error);
  v.AsObject().Set("created_at", base::text::FormatRfc3339Utc(d.created_at, true));
  v.AsObject().Set("updated_at", base::text::FormatRfc3339Utc(d.updated_at, true));
  return v;
}

Value ToJson(const Citation& c) {
  Value v =
      Value::MakeObject({{"document_name", c.document_name}, {"document_type", c.document_type}});
  if (!c.section.empty()) v.AsObject().Set("section", c.section);
  if (c.page != 0) v.AsObject().Set("page", Value(c.page));
  v.AsObject().Set("text", c.text);
  return v;
}

Value ToJson(const KBStats& s) {
  base::json::Array failed;
  for (const Document& d : s.failed_documents) failed.push_back(ToJson(d));
  return Value::MakeObject({{"document_count", Value(s.document_count)},
                            {"chunk_count", Value(s.chunk_count)},
                            {"avg_chunk_size", Value(s.avg_chunk_size)},
                            {"index_type", s.index_type},
                            {"embedding_model", s.embedding_model},
                            {"embedding_dimension", Value(s.embedding_dimension)},
                            {"failed_documents", Value(std::move(failed))}});
}

}  // namespace desktop::knowledge
