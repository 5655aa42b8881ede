/*
 * Converts episodes to and from JSON and makes the metadata text that the store keeps in its
 * database. EpisodeToJson passes the metadata through MetadataText and parses the result again, so
 * the exported object has its members in the stored order. EpisodeFromJson fills a fresh Episode
 * field by field and returns at the first value of a wrong type, so a caller gets a whole episode
 * or an error.
 */
#include "clients/agent/desktop/internal/memory/episode.h"

#include "base/json/reader.h"
#include "base/json/typed_read.h"
#include "base/json/writer.h"
#include "clients/agent/desktop/internal/memory/json_fields.h"

namespace desktop::memory {

using base::json::Value;

namespace {

constexpr base::json::WriteOptions kSortedCompact{.sort_keys = true};

}  // namespace

// Absent metadata gives the text null, not an empty one; the store's reader parses it, finds no
// object and leaves the metadata absent again.
std::string MetadataText(const std::optional<base::json::Object>& metadata) {
  if (!metadata) return "null";
  return base::json::Write(Value(*metadata), kSortedCompact);
}

Value EpisodeToJson(const Episode& e) {
  base::json::Object o;
  o.Set("id", e.id);
  o.Set("session_id", e.session_id);
  o.Set("title", e.title);
  o.Set("event_type", e.event_type);
  o.Set("content", e.content);
  if (!e.embedding.empty()) {
    base::json::Array numbers;
    // Float32Value keeps the short form of a float: 0.1f comes out as 0.1, without the extra
    // digits of its double value.
    for (float f : e.embedding) numbers.push_back(internal::Float32Value(f));
    o.Set("embedding", Value(std::move(numbers)));
  }
  Value metadata;
  if (e.metadata) {
    // Members in sorted order, as the stored text has them.
    base::Result<Value> sorted = base::json::Parse(MetadataText(e.metadata));
    // Should the sorted text not parse, the members are kept in their own order rather than lost.
    metadata = sorted ? std::move(*sorted) : Value(*e.metadata);
  }
  o.Set("metadata", std::move(metadata));
  o.Set("privacy", e.privacy);
  o.Set("created_at", FormatJsonTime(e.created_at));
  o.Set("access_count", e.access_count);
  // An unset time is written as 0001-01-01T00:00:00Z, while an unset expiry leaves its key out.
  o.Set("last_access", FormatJsonTime(e.last_access));
  if (e.expires_at) o.Set("expires_at", FormatJsonTime(e.expires_at));
  return Value(std::move(o));
}

base::Result<Episode> EpisodeFromJson(const Value& json) {
  RETURN_IF_ERROR(internal::RequireObject(json, "episode"));
  Episode e;
  RETURN_IF_ERROR(internal::ReadText(json, "id", &e.id));
  RETURN_IF_ERROR(internal::ReadText(json, "session_id", &e.session_id));
  RETURN_IF_ERROR(internal::ReadText(json, "title", &e.title));
  RETURN_IF_ERROR(internal::ReadText(json, "event_type", &e.event_type));
  RETURN_IF_ERROR(internal::ReadText(json, "content", &e.content));
  const base::json::Array* embedding = nullptr;
  if (!base::json::ReadArray(json, "embedding", &embedding)) {
    return base::Fail("json: cannot unmarshal into field \"embedding\" of type []float32",
                      base::ErrorKind::kParse);
  }
  // The pointer is still null when the key is absent or null, and the embedding then stays empty.
  if (embedding != nullptr) {
    for (const Value& v : *embedding) {
      std::optional<float> f = v.GetFloat();
      if (!f) {
        return base::Fail("json: cannot unmarshal into field \"embedding\" of type float32",
                          base::ErrorKind::kParse);
      }
      e.embedding.push_back(*f);
    }
  }
  const Value* metadata = nullptr;
  if (!base::json::ReadObject(json, "metadata", &metadata)) {
    return base::Fail("json: cannot unmarshal into field \"metadata\" of type map[string]any",
                      base::ErrorKind::kParse);
  }
  if (metadata != nullptr) e.metadata = metadata->AsObject();
  RETURN_IF_ERROR(internal::ReadText(json, "privacy", &e.privacy));
  RETURN_IF_ERROR(internal::ReadTime(json, "created_at", &e.created_at));
  RETURN_IF_ERROR(internal::ReadInt(json, "access_count", &e.access_count));
  RETURN_IF_ERROR(internal::ReadTime(json, "last_access", &e.last_access));
  RETURN_IF_ERROR(internal::ReadTime(json, "expires_at", &e.expires_at));
  return e;
}

}  // namespace desktop::memory
