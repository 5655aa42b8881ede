// A notable event of a chat session (a goal the user stated, a correction, a
// milestone, tools run for the user, an interaction), as the episode store
// keeps it.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_EPISODE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_EPISODE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/memory/fact.h"
#include "clients/agent/desktop/internal/memory/time_form.h"

namespace desktop::memory {

// Event types are plain texts; the store accepts any text.
inline constexpr std::string_view kEventGoal = "goal";
inline constexpr std::string_view kEventCorrection = "correction";
inline constexpr std::string_view kEventMilestone = "milestone";
inline constexpr std::string_view kEventToolUse = "tool_use";
inline constexpr std::string_view kEventInteraction = "interaction";

struct Episode {
  std::string id;  // UUID text
  std::string session_id;
  std::string title;  // plain everywhere
  std::string event_type;
  std::string content;  // plain once read
  // Never stored in the database.
  std::vector<float> embedding;
  // Free-form details; none is written as JSON null.
  std::optional<base::json::Object> metadata;
  PrivacyLevel privacy;
  std::optional<Time> created_at;
  int64_t access_count = 0;
  std::optional<Time> last_access;  // unset until the first recall
  std::optional<Time> expires_at;   // none: never expires

  bool operator==(const Episode&) const = default;
};

struct EpisodeSearchOptions {
  int top_k = 0;
  std::vector<PrivacyLevel> privacy;  // empty: no filter
};

// JSON with the keys id, session_id, title, event_type, content, embedding
// (only when not empty), metadata (null when absent, keys sorted), privacy,
// created_at, access_count, last_access and, when set, expires_at.
base::json::Value EpisodeToJson(const Episode& episode);
// Reads those keys (absent and null keys leave the field empty, unknown keys
// are ignored); a value of the wrong type fails with kParse.
base::Result<Episode> EpisodeFromJson(const base::json::Value& json);

// The metadata as stored: compact JSON with sorted keys, "null" when absent.
std::string MetadataText(const std::optional<base::json::Object>& metadata);

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_EPISODE_H_
