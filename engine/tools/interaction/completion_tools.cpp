/*
 * Turns a model's closing message into a tool result, either as a framed completion summary or as
 * a plain plan-mode response. Both tools follow the same path: parse the JSON input, refuse an
 * empty required field, then build the text. They keep no state between calls and do not look at
 * the context, so a cancelled run still gets its result.
 */
#include "engine/tools/interaction/completion_tools.h"

#include <fmt/core.h>

namespace engine::tools {
namespace {

constexpr char kCompletionDescription[] =
    "Indicate that you have completed the task and provide a summary of what was accomplished. "
    "Use this when you have finished all required work.";

constexpr char kCompletionSchema[] =
    R"({"type":"object","properties":{)"
    R"("result":{"type":"string","description":"A brief summary of what was accomplished"},)"
    R"("command":{"type":"string","description":"Optional command to showcase the result"}},)"
    R"("required":["result"]})";

constexpr char kPlanDescription[] =
    "Respond to the user in plan mode. Use this to present your plan, ask questions, or engage "
    "in back-and-forth conversation before implementing.";

constexpr char kPlanSchema[] =
    R"({"type":"object","properties":{)"
    R"("response":{"type":"string","description":"The response to present to the user in plan mode"}},)"
    R"("required":["response"]})";

}  // namespace

AttemptCompletionTool::AttemptCompletionTool()
    : BaseTool(kAttemptCompletionName, kCompletionDescription, kCompletionSchema) {}

base::Result<std::string> AttemptCompletionTool::Execute(const base::Context&,
                                                         std::string_view input) {
  AttemptCompletionInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  // A missing field stays an empty string after parsing, so this one check covers both a missing
  // and an empty result.
  if (in.result.empty()) return base::Fail("result is required", base::ErrorKind::kInvalidArgument);
  // The parentheses matter: with braces, 50 and '=' would become a two-character string instead of
  // fifty equal signs.
  const std::string rule(50, '=');
  std::string out = "\n\xe2\x9c\x85 Task Completed\n" + rule + "\n\n" + in.result + "\n";
  // The command is only shown as text, never run here; when it is empty the whole section is left
  // out.
  if (!in.command.empty()) {
    out += "\n\xf0\x9f\x93\x8b Command to review result:\n";
    out += fmt::format("   {}\n", in.command);
  }
  out += "\n" + rule + "\n";
  return out;
}

PlanModeRespondTool::PlanModeRespondTool()
    : BaseTool(kPlanModeRespondName, kPlanDescription, kPlanSchema) {}

base::Result<std::string> PlanModeRespondTool::Execute(const base::Context&,
                                                       std::string_view input) {
  PlanModeRespondInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  // Only a truly empty response fails; one made of blanks passes, since nothing is trimmed.
  if (in.response.empty()) {
    return base::Fail("response is required", base::ErrorKind::kInvalidArgument);
  }
  return in.response;
}

std::shared_ptr<AttemptCompletionTool> NewAttemptCompletionTool() {
  return std::make_shared<AttemptCompletionTool>();
}

std::shared_ptr<PlanModeRespondTool> NewPlanModeRespondTool() {
  return std::make_shared<PlanModeRespondTool>();
}

}  // namespace engine::tools
