/*
 * Converts facts and fact changes to JSON and back, and picks the tier a category implies. Reading
 * goes key by key into a fresh value, and the first key that fails ends it with that error, so a
 * caller never gets a half-read fact. A change nests its fact, so both directions go through the
 * fact's own conversion.
 */
#include "clients/agent/desktop/internal/memory/fact.h"

#include "base/json/typed_read.h"
#include "clients/agent/desktop/internal/memory/json_fields.h"

namespace desktop::memory {

using base::json::Object;
using base::json::Value;

// The comparison is exact: "decision" gives "identity", but "Decision" gives "task".
// FactStore::Upsert asks only when a fact has no tier of its own.
MemoryTier DefaultTierForCategory(std::string_view category) {
  if (category == kCategoryUserProfile || category == kCategoryDecision) {
    return MemoryTier(kTierIdentity);
  }
  return MemoryTier(kTierTask);
}

Value FactToJson(const Fact& fact) {
  Object o;
  o.Set("id", fact.id);
  o.Set("category", fact.category);
  o.Set("tier", fact.tier);
  o.Set("subject", fact.subject);
  o.Set("predicate", fact.predicate);
  o.Set("object", fact.object);
  o.Set("confidence", fact.confidence);
  o.Set("source", fact.source);
  o.Set("privacy", fact.privacy);
  o.Set("created_at", FormatJsonTime(fact.created_at));
  o.Set("updated_at", FormatJsonTime(fact.updated_at));
  o.Set("access_count", fact.access_count);
  o.Set("last_access", FormatJsonTime(fact.last_access));
  // The key is left out when there is no expiry, and reading its absence gives none again, so a
  // fact that never expires stays so.
  if (fact.expires_at) o.Set("expires_at", FormatJsonTime(fact.expires_at));
  return Value(std::move(o));
}

base::Result<Fact> FactFromJson(const Value& json) {
  RETURN_IF_ERROR(internal::RequireObject(json, "fact"));
  Fact f;
  RETURN_IF_ERROR(internal::ReadText(json, "id", &f.id));
  RETURN_IF_ERROR(internal::ReadText(json, "category", &f.category));
  RETURN_IF_ERROR(internal::ReadText(json, "tier", &f.tier));
  RETURN_IF_ERROR(internal::ReadText(json, "subject", &f.subject));
  RETURN_IF_ERROR(internal::ReadText(json, "predicate", &f.predicate));
  RETURN_IF_ERROR(internal::ReadText(json, "object", &f.object));
  RETURN_IF_ERROR(internal::ReadDouble(json, "confidence", &f.confidence));
  RETURN_IF_ERROR(internal::ReadText(json, "source", &f.source));
  RETURN_IF_ERROR(internal::ReadText(json, "privacy", &f.privacy));
  RETURN_IF_ERROR(internal::ReadTime(json, "created_at", &f.created_at));
  RETURN_IF_ERROR(internal::ReadTime(json, "updated_at", &f.updated_at));
  RETURN_IF_ERROR(internal::ReadInt(json, "access_count", &f.access_count));
  RETURN_IF_ERROR(internal::ReadTime(json, "last_access", &f.last_access));
  RETURN_IF_ERROR(internal::ReadTime(json, "expires_at", &f.expires_at));
  return f;
}

Value FactChangeToJson(const FactChange& change) {
  return Value::MakeObject(
      {{"action", change.action}, {"fact", FactToJson(change.fact)}, {"reason", change.reason}});
}

// The action is taken as it stands: "MERGE" reads without error here, and FactStore::Apply later
// passes over it.
base::Result<FactChange> FactChangeFromJson(const Value& json) {
  RETURN_IF_ERROR(internal::RequireObject(json, "fact change"));
  FactChange change;
  RETURN_IF_ERROR(internal::ReadText(json, "action", &change.action));
  RETURN_IF_ERROR(internal::ReadText(json, "reason", &change.reason));
  // A change without a fact is accepted and keeps an empty one; a fact that is present but
  // malformed fails the whole change.
  if (const Value* fact = base::json::Member(json, "fact"); fact != nullptr) {
    ASSIGN_OR_RETURN(change.fact, FactFromJson(*fact));
  }
  return change;
}

}  // namespace desktop::memory
