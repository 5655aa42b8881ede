// The engine's task store for a session agent. Tasks and tool-call records
// live nowhere: ids are made up and every outcome is accepted. Each message
// the engine saves goes, in desktop form, to the view's on-add hook, which
// the hub points at the transcript store; the view itself is not changed.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_CHAT_STORE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_CHAT_STORE_H_

#include <cstdint>
#include <string>

#include "engine/loop/store.h"

namespace desktop::agent {

class BaseAgent;

class ChatStore : public engine::loop::Store {
 public:
  // `agent` owns the inner agent this store serves and outlives it.
  explicit ChatStore(BaseAgent* agent) : agent_(agent) {}

  base::Status CompleteTask(const std::string&) override { return base::Ok(); }
  base::Status CompleteToolCall(int64_t, const std::string&) override { return base::Ok(); }
  // A new random UUID.
  base::Result<std::string> CreateTask(const std::string& title, const std::string& user_text,
                                       const std::string& mode, const std::string& provider_name,
                                       const std::string& model,
                                       const std::string& working_dir) override;
  base::Status FailTask(const std::string&, const std::string&) override { return base::Ok(); }
  base::Status FailToolCall(int64_t, const base::Error&) override { return base::Ok(); }
  base::Status SaveMessage(const std::string& task_id,
                           const engine::types::Message& message) override;
  base::Result<int64_t> StartToolCall(const std::string&, const std::string&,
                                      const std::string&) override {
    return int64_t{0};
  }

 private:
  BaseAgent* const agent_;
};

}  // namespace desktop::agent

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_CHAT_STORE_H_
