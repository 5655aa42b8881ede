// The platform's question bank as the hub's look-ups need it. The hub takes
// it as an interface so it runs, and is tested, without the platform.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_QUESTIONS_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_QUESTIONS_H_

#include <cstdint>
#include <string>

#include "base/error/error.h"

namespace desktop::services {

class QuestionBank {
 public:
  virtual ~QuestionBank() = default;
  // The reply's data as JSON text indented by two spaces.
  virtual base::Result<std::string> FetchQuestionFull(const std::string& server_url,
                                                      const std::string& token, int64_t id) = 0;
  virtual base::Result<std::string> FetchQuestionDoc(const std::string& server_url,
                                                     const std::string& token, int64_t id) = 0;
};

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_QUESTIONS_H_
