// The hub's question look-ups answered by the platform's question bank: each
// call signs in with the address and token it is given.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_ACCOUNT_PLATFORM_QUESTION_BANK_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_ACCOUNT_PLATFORM_QUESTION_BANK_H_

#include <memory>

#include "clients/agent/desktop/services/chat/questions.h"

namespace desktop::services {

std::shared_ptr<QuestionBank> NewPlatformQuestionBank();

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_ACCOUNT_PLATFORM_QUESTION_BANK_H_
