/*
 * Answers question look-ups by passing each call's server address and token to the platform
 * question tools as a credentials function. The class holds no state, so one bank can serve calls
 * for different accounts.
 */
#include "clients/agent/desktop/services/account/platform_question_bank.h"

#include "clients/agent/desktop/internal/tools/platform/question_tools.h"

namespace desktop::services {
namespace {

tools::CredentialsFunc FixedCredentials(const std::string& server_url, const std::string& token) {
  // Copies both strings, so the function stays valid whatever becomes of the caller's arguments.
  return [server_url, token] { return tools::PlatformCredentials{server_url, token}; };
}

class PlatformQuestionBank : public QuestionBank {
 public:
  base::Result<std::string> FetchQuestionFull(const std::string& server_url,
                                              const std::string& token, int64_t id) override {
    return tools::FetchQuestionFull(FixedCredentials(server_url, token), id);
  }
  base::Result<std::string> FetchQuestionDoc(const std::string& server_url,
                                             const std::string& token, int64_t id) override {
    return tools::FetchQuestionDoc(FixedCredentials(server_url, token), id);
  }
};

}  // namespace

std::shared_ptr<QuestionBank> NewPlatformQuestionBank() {
  return std::make_shared<PlatformQuestionBank>();
}

}  // namespace desktop::services
