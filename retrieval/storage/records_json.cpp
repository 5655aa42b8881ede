/*
 * Builds JSON values from the store's records, leaving the writing of text to the caller. The
 * overloads share one helper for times and one for vector components, and a search result nests
 * the chunk's own form. Document and chunk objects are filled key by key because some of their
 * fields are optional; the others have a fixed set of keys.
 */
#include "retrieval/storage/records_json.h"

#include <fmt/core.h>

#include <cstdlib>
#include <string>

namespace retrieval::storage {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

// The zero time gets no special treatment, so a time key is present even for a record whose time
// was not set.
Value TimeValue(Time t) { return Value(base::text::FormatRfc3339Utc(t, /*fraction=*/true)); }

// The shortest digits that read back as the same float also read back as the
// double nearest to them, so the double writer prints those same digits.
Value FloatValue(float f) { return Value(std::strtod(fmt::format("{}", f).c_str(), nullptr)); }

}  // namespace

Value ToJson(const Document& document) {
  Object o;
  o.Set("id", document.id);
  o.Set("name", document.name);
  o.Set("file_path", document.file_path);
  // Only this field and the error text may be missing; the other strings are written even when
  // empty.
  if (!document.storage_path.empty()) o.Set("storage_path", document.storage_path);
  o.Set("doc_type", document.doc_type);
  o.Set("content_type", document.content_type);
  o.Set("status", document.status);
  if (!document.error.empty()) o.Set("error", document.error);
  o.Set("created_at", TimeValue(document.created_at));
  o.Set("updated_at", TimeValue(document.updated_at));
  return Value(std::move(o));
}

Value ToJson(const Chunk& chunk) {
  Object o;
  o.Set("id", chunk.id);
  o.Set("document_id", chunk.document_id);
  o.Set("text", chunk.text);
  o.Set("index", chunk.index);
  // Page 0 means no page and is left out, while index 0 is a real position and is written.
  if (chunk.page != 0) o.Set("page", chunk.page);
  if (!chunk.section.empty()) o.Set("section", chunk.section);
  if (!chunk.embedding.empty()) {
    Array components;
    components.reserve(chunk.embedding.size());
    // Widening 0.1f straight to double would print 0.10000000149011612; going through its shortest
    // text gives 0.1.
    for (float f : chunk.embedding) components.push_back(FloatValue(f));
    o.Set("embedding", Value(std::move(components)));
  }
  o.Set("created_at", TimeValue(chunk.created_at));
  return Value(std::move(o));
}

Value ToJson(const SearchResult& result) {
  return Value::MakeObject({{"chunk", ToJson(result.chunk)}, {"score", Value(result.score)}});
}

// An empty description is written as "", unlike the optional fields of documents and chunks.
Value ToJson(const WikiIndex& index) {
  return Value::MakeObject({{"id", index.id},
                            {"title", index.title},
                            {"description", index.description},
                            {"created_at", TimeValue(index.created_at)},
                            {"updated_at", TimeValue(index.updated_at)}});
}

Value ToJson(const WikiEntry& entry) {
  return Value::MakeObject({{"id", entry.id},
                            {"index_id", entry.index_id},
                            {"title", entry.title},
                            {"body", entry.body},
                            {"created_at", TimeValue(entry.created_at)},
                            {"updated_at", TimeValue(entry.updated_at)}});
}

}  // namespace retrieval::storage
