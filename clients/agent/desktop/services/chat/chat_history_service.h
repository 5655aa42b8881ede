// ChatHistoryService: the page's list and pages of stored sessions, read
// from the hub's transcript store.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_CHAT_HISTORY_SERVICE_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_CHAT_HISTORY_SERVICE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/pkg/types/message.h"
#include "engine/transcript/store.h"

namespace desktop::services {

class AgentService;

struct HistoryItem {
  std::string id;
  std::string title;
  std::string created_at;  // "YYYY-MM-DD HH:MM" in the stored zone
  std::string updated_at;
};
base::json::Value ToJson(const HistoryItem& item);

struct SessionDetail {
  std::string id;
  std::string title;
  std::string created_at;
  std::string updated_at;
  std::vector<types::Message> messages;
  int64_t total_count = 0;
  int64_t earliest_seq = 0;
  bool has_more = false;
};
base::json::Value ToJson(const SessionDetail& detail);

// A stored time as the page shows it: date and time to the minute.
std::string FormatHistoryTime(engine::transcript::Time time);

class ChatHistoryService {
 public:
  explicit ChatHistoryService(AgentService* hub) : hub_(hub) {}

  std::vector<std::string> GetAvailableTags() const { return {"chat", "history"}; }
  base::Result<std::vector<HistoryItem>> ListSessions();
  base::Result<HistoryItem> CreateSession(const std::string& title);
  // page_size below 1: 500; above 2000: 2000. before_seq 0: the newest page.
  base::Result<SessionDetail> LoadSession(const std::string& session_id, int page_size,
                                          int64_t before_seq);
  base::Status DeleteSession(const std::string& session_id);
  base::Status RenameSession(const std::string& session_id, const std::string& title);

 private:
  AgentService* const hub_;
};

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_CHAT_HISTORY_SERVICE_H_
