/*
 * Runs a tool call by parsing the model's input and forwarding it, under the tool's own name, to
 * the shared client. Input errors are returned before the client is involved, so a bad argument
 * string causes no request.
 */
#include "clients/agent/desktop/internal/tools/mcp/mcp_tool.h"

#include <utility>

#include "base/json/reader.h"

namespace desktop::tools::mcp {

MCPTool::MCPTool(std::string name, std::string description, std::string input_schema,
                 std::shared_ptr<Client> client)
    : BaseTool(std::move(name), std::move(description), std::move(input_schema)),
      client_(std::move(client)) {}

base::Result<std::string> MCPTool::Execute(const base::Context& ctx, std::string_view input) {
  ASSIGN_OR_RETURN(base::json::Value arguments, base::json::Parse(input),
                   "failed to parse tool input");
  // Arrays, strings, numbers and booleans parse well but are refused here. The wrapping gives this
  // failure the same leading text as a parse failure above.
  if (!arguments.is_object() && !arguments.is_null()) {
    return base::Fail(base::Error::Wrap(
        "failed to parse tool input",
        base::Error("cannot read a JSON value that is not an object as tool arguments",
                    base::ErrorKind::kParse)));
  }
  return client_->CallTool(ctx, Name(), arguments);
}

std::shared_ptr<MCPTool> NewMCPTool(std::string name, std::string description,
                                    std::string input_schema, std::shared_ptr<Client> client) {
  return std::make_shared<MCPTool>(std::move(name), std::move(description), std::move(input_schema),
                                   std::move(client));
}

}  // namespace desktop::tools::mcp
