/*
 * Hands the engine made-up task ids and passes each saved message, converted to desktop form, to
 * the agent's on-add hook.
 */
#include "clients/agent/desktop/internal/agent/chat_store.h"

#include "clients/agent/desktop/internal/agent/agent.h"
#include "clients/agent/desktop/internal/agent/convert.h"
#include "clients/agent/desktop/internal/agent/provider_policy.h"

namespace desktop::agent {

base::Result<std::string> ChatStore::CreateTask(const std::string&, const std::string&,
                                                const std::string&, const std::string&,
                                                const std::string&, const std::string&) {
  return NewSessionID();
}

base::Status ChatStore::SaveMessage(const std::string&, const engine::types::Message& message) {
  if (agent_ == nullptr) return base::Ok();
  // The hook is looked up on each save, so a later change takes effect; with none set the message
  // goes nowhere and the save still succeeds.
  if (types::MessageHandler hook = agent_->GetOnAddMessage()) hook(FromOrvaneMessage(message));
  return base::Ok();
}

}  // namespace desktop::agent
