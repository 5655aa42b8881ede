// The tool every platform REST family builds its tools from: a catalogue
// entry's name, description and schema, the family's one client, and a run
// function that turns the model's raw arguments into requests and the
// replies into the text the model reads.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_REST_QUESTION_TOOL_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_REST_QUESTION_TOOL_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/tool.h"
#include "pkg/tooldesc/tool.h"

namespace desktop::tools {

// (call's context, the family's client, raw JSON arguments) -> result text.
using RestRunFunc = std::function<base::Result<std::string>(
    const base::Context& ctx, const QuestionClient& client, std::string_view input)>;

class RestQuestionTool : public BaseTool {
 public:
  RestQuestionTool(std::string name, std::string description, std::string input_schema,
                   std::shared_ptr<QuestionClient> client, RestRunFunc run);

  // The run function on this tool's client; its result and error unchanged.
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  std::shared_ptr<QuestionClient> client_;
  RestRunFunc run_;
};

// A platform family: tool name -> tool.
using ToolMap = std::map<std::string, std::shared_ptr<Tool>>;

// Makes a family's tools from its catalogue entries, all on one client.
class RestToolBuilder {
 public:
  RestToolBuilder(const std::vector<tooldesc::Tool>& entries,
                  std::shared_ptr<QuestionClient> client);

  // A RestQuestionTool with the description and schema of the entry `name`
  // (both empty when the catalogue lacks it), inside the schema guard, so
  // the catalogue's argument check runs before `run` (GuardSchema on it
  // again changes nothing).
  std::shared_ptr<Tool> Make(const std::string& name, RestRunFunc run) const;
  // Make, stored in `tools` under its name.
  void Add(ToolMap& tools, const std::string& name, RestRunFunc run) const;

  const std::shared_ptr<QuestionClient>& client() const { return client_; }

 private:
  std::map<std::string, std::string, std::less<>> descriptions_;
  std::map<std::string, std::string, std::less<>> schemas_;
  std::shared_ptr<QuestionClient> client_;
};

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_REST_QUESTION_TOOL_H_
