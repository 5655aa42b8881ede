// The records of the older chat-history writer: sessions with their desktop
// messages, compaction records and usage facts.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_SESSION_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_SESSION_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/json/value.h"
#include "clients/agent/desktop/pkg/types/message.h"

namespace desktop::chat {

using Time = std::chrono::system_clock::time_point;

struct SessionMeta {
  std::string id;
  std::string title;
  Time created_at{};
  Time updated_at{};
};

struct Session {
  std::string id;
  std::string title;
  Time created_at{};
  Time updated_at{};
  std::vector<types::Message> messages;
};

// The summary that stands for a session's rows up to kept_after_seq, except
// the rows of kept_prefix_seqs, which stay in front of it.
struct Compaction {
  std::string session_id;
  std::string summary;
  types::Role summary_role;
  int64_t kept_after_seq = 0;
  std::vector<int64_t> kept_prefix_seqs;
  Time created_at{};
};

// Provider-reported token counts of one request.
struct UsageFact {
  int64_t input = 0;
  int64_t output = 0;
};

// {"id", "title", "created_at", "updated_at", "messages"}, times in RFC 3339
// with fractional seconds.
base::json::Value ToJson(const Session& session);

}  // namespace desktop::chat

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_SESSION_H_
