#include "clients/agent/desktop/internal/tools/ask_followup_question.h"

#include <utility>
#include <vector>

#include "clients/agent/desktop/internal/tools/invalid_input.h"
#include "clients/agent/desktop/internal/tools/registry.h"

namespace desktop::tools {
namespace {

constexpr char kAskFollowupQuestionDescription[] =
    "Ask the user a question to gather clarifying information or make a decision.";

constexpr char kAskFollowupQuestionSchema[] =
    R"({"type":"object","properties":{)"
    R"("question":{"type":"string","description":"The question to ask the user"},)"
    R"("options":{"type":"array","items":{"type":"string"},)"
    R"("description":"Optional list of choices for the user"}},)"
    R"("required":["question"]})";

struct AskInput {
  std::string question;
  std::vector<std::string> options;

  void DescribeFields(FieldList& f) {
    f.Add("question", &question);
    f.Add("options", &options);
  }
};

}  // namespace

AskFollowupQuestionTool::AskFollowupQuestionTool()
    : BaseTool(kAskFollowupQuestion, kAskFollowupQuestionDescription, kAskFollowupQuestionSchema) {}

void AskFollowupQuestionTool::SetHandler(AskHandler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  handler_ = std::move(handler);
}

base::Result<std::string> AskFollowupQuestionTool::Execute(const base::Context&,
                                                           std::string_view input) {
  AskInput in;
  RETURN_IF_ERROR(internal::DecodeToolInput(input, in));
  AskHandler handler;
  {
    std::lock_guard<std::mutex> lock(mu_);
    handler = handler_;
  }
  if (!handler) return base::Fail("ask_followup_question handler not set");
  return handler(in.question, in.options);
}

std::shared_ptr<AskFollowupQuestionTool> NewAskFollowupQuestionTool() {
  return std::make_shared<AskFollowupQuestionTool>();
}

}  // namespace desktop::tools
