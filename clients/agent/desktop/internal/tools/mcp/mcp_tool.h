// A tool listed by an external server, offered to the model as a local tool:
// executing it is a "tools/call" on that server, through the Client (and so
// the session) that listed it.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_MCP_TOOL_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_MCP_TOOL_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/tools/mcp/client.h"
#include "clients/agent/desktop/internal/tools/tool.h"

namespace desktop::tools::mcp {

class MCPTool : public tools::BaseTool {
 public:
  MCPTool(std::string name, std::string description, std::string input_schema,
          std::shared_ptr<Client> client);

  // Reads the arguments as one JSON object whose numbers keep their exact
  // text (JSON null is passed on as null); empty or malformed input, or a
  // value that is no object, fails with "failed to parse tool input: ...".
  // Then CallTool under `ctx`, so an aborted run ends the request at once
  // (and the server is told to stop working on it).
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

  // The server connection this tool belongs to.
  const std::shared_ptr<Client>& client() const { return client_; }

 private:
  std::shared_ptr<Client> client_;
};

std::shared_ptr<MCPTool> NewMCPTool(std::string name, std::string description,
                                    std::string input_schema, std::shared_ptr<Client> client);

}  // namespace desktop::tools::mcp

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_MCP_TOOL_H_
