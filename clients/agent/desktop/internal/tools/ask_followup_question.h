// The desktop's "ask_followup_question": a placeholder that keeps the
// follow-up question in the tool list of the shared desktop registry.
//
// Every agent puts the engine's own question tool, which reaches the user, in
// its place when it mirrors the registry, so this instance is never what the
// model's question runs on. Its handler is never set in the program; without
// one a call fails.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_ASK_FOLLOWUP_QUESTION_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_ASK_FOLLOWUP_QUESTION_H_

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/tools/tool.h"
#include "engine/tools/interaction/ask_followup_question.h"

namespace desktop::tools {

// (question, options) -> the user's answer, or an error.
using AskHandler = engine::tools::AskHandler;

class AskFollowupQuestionTool : public BaseTool {
 public:
  AskFollowupQuestionTool();

  // Sets the asking function (an empty one unsets it).
  void SetHandler(AskHandler handler);

  // Reads "question" and "options"; input that does not decode fails with
  // "invalid input: <decoder's error>". With a handler, returns exactly what
  // it returns; without one, fails with "ask_followup_question handler not
  // set".
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  std::mutex mu_;  // guards handler_
  AskHandler handler_;
};

std::shared_ptr<AskFollowupQuestionTool> NewAskFollowupQuestionTool();

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_ASK_FOLLOWUP_QUESTION_H_
