// The page's chat calls: the bound methods of AgentService (sessions, turns,
// questions, follow-up windows) and of ChatHistoryService (stored sessions).
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_CHAT_CALLS_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_CHAT_CALLS_H_

#include "clients/agent/desktop/services/bridge/dispatcher.h"

namespace desktop::services {

class AgentService;
class ChatHistoryService;

void RegisterAgentService(Dispatcher& dispatcher, AgentService& service);
void RegisterChatHistoryService(Dispatcher& dispatcher, ChatHistoryService& service);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_CHAT_CALLS_H_
