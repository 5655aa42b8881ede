/*
 * Binds a run function to a shared client and hands the pair out as a tool behind the schema
 * guard. The builder copies the catalogue's descriptions and schemas into maps by name when it is
 * constructed, so a later Make needs only a name and a run function. The tools it makes share
 * ownership of the one client, which therefore outlives the builder for as long as a tool holds
 * it.
 */
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"

#include "clients/agent/desktop/internal/tools/schema_guard.h"

namespace desktop::tools {

RestQuestionTool::RestQuestionTool(std::string name, std::string description,
                                   std::string input_schema, std::shared_ptr<QuestionClient> client,
                                   RestRunFunc run)
    : BaseTool(std::move(name), std::move(description), std::move(input_schema)),
      client_(std::move(client)),
      run_(std::move(run)) {}

base::Result<std::string> RestQuestionTool::Execute(const base::Context& ctx,
                                                    std::string_view input) {
  return run_(ctx, *client_, input);
}

RestToolBuilder::RestToolBuilder(const std::vector<tooldesc::Tool>& entries,
                                 std::shared_ptr<QuestionClient> client)
    : client_(std::move(client)) {
  for (const tooldesc::Tool& entry : entries) {
    // When two entries have the same name, the later one's description and schema win.
    descriptions_[entry.name] = entry.description;
    schemas_[entry.name] = entry.input_schema;
  }
}

std::shared_ptr<Tool> RestToolBuilder::Make(const std::string& name, RestRunFunc run) const {
  std::string description;
  std::string schema;
  if (auto it = descriptions_.find(name); it != descriptions_.end()) description = it->second;
  if (auto it = schemas_.find(name); it != schemas_.end()) schema = it->second;
  return GuardSchema(std::make_shared<RestQuestionTool>(
      name, std::move(description), std::move(schema), client_, std::move(run)));
}

void RestToolBuilder::Add(ToolMap& tools, const std::string& name, RestRunFunc run) const {
  // A tool already stored under this name is replaced.
  tools[name] = Make(name, std::move(run));
}

}  // namespace desktop::tools
