// A remembered statement about the user (subject, predicate, object) and the
// values that describe it, as the fact store keeps them.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_FACT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_FACT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/memory/time_form.h"

namespace desktop::memory {

// Categories, tiers and privacy levels are plain texts: the stores accept any
// text and compare exactly. These are the values the program uses.
using FactCategory = std::string;
inline constexpr std::string_view kCategoryUserProfile = "user_profile";
inline constexpr std::string_view kCategoryPreference = "preference";
inline constexpr std::string_view kCategoryGoal = "goal";
inline constexpr std::string_view kCategoryWeakness = "weakness";
inline constexpr std::string_view kCategoryPattern = "pattern";
inline constexpr std::string_view kCategoryDecision = "decision";
inline constexpr std::string_view kCategoryContent = "content";
inline constexpr std::string_view kCategoryRelationship = "relationship";

using MemoryTier = std::string;
inline constexpr std::string_view kTierIdentity = "identity";
inline constexpr std::string_view kTierTask = "task";
// No writer assigns it; searches may still ask for it.
inline constexpr std::string_view kTierSession = "session";

using PrivacyLevel = std::string;
inline constexpr std::string_view kPrivacyPrivate = "private";
inline constexpr std::string_view kPrivacyPersonal = "personal";
inline constexpr std::string_view kPrivacyShared = "shared";

// "identity" for "user_profile" and "decision", "task" for every other category.
MemoryTier DefaultTierForCategory(std::string_view category);

struct Fact {
  std::string id;  // UUID text
  FactCategory category;
  MemoryTier tier;
  std::string subject;  // as a rule "User"
  std::string predicate;
  std::string object;  // plain text once read
  double confidence = 0;
  std::string source;
  PrivacyLevel privacy;
  std::optional<Time> created_at;
  std::optional<Time> updated_at;
  int64_t access_count = 0;
  std::optional<Time> last_access;
  std::optional<Time> expires_at;  // none: never expires

  bool operator==(const Fact&) const = default;
};

// One change of a batch; `action` is "ADD", "UPDATE" or "DELETE" in any
// letter case. `reason` is never stored.
struct FactChange {
  std::string action;
  Fact fact;
  std::string reason;
};

// A search's filters; an empty list filters nothing.
struct FactSearchOptions {
  int top_k = 0;
  // A minimum confidence, not a text-match score; applied when above 0.
  double min_score = 0;
  std::vector<FactCategory> categories;
  std::vector<std::string> entities;  // exact subjects
  std::vector<PrivacyLevel> privacy;
  std::vector<MemoryTier> tiers;
};

// JSON with the keys id, category, tier, subject, predicate, object,
// confidence, source, privacy, created_at, updated_at, access_count,
// last_access and, when set, expires_at.
base::json::Value FactToJson(const Fact& fact);
// Reads those keys (absent and null keys leave the field empty, unknown keys
// are ignored); a value of the wrong type fails with kParse.
base::Result<Fact> FactFromJson(const base::json::Value& json);

// JSON {"action", "fact", "reason"} and back.
base::json::Value FactChangeToJson(const FactChange& change);
base::Result<FactChange> FactChangeFromJson(const base::json::Value& json);

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_FACT_H_
