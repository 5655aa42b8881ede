// What the client takes from the results of "tools/list" and "tools/call".
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_TOOL_RESULTS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_TOOL_RESULTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/tools/mcp/message.h"

namespace desktop::tools::mcp {

struct ToolsPage {
  // In the server's order; an entry that is no object reads as an empty one.
  std::vector<base::json::Object> tools;
  // Empty when the server lists no further page.
  std::string next_cursor;
};

// One page of a "tools/list" result. Fails with "unexpected result type"
// when the result is no object and "unexpected tools type" when its "tools"
// is no list.
base::Result<ToolsPage> ReadToolsPage(const MCPResponse& response);

// The content of a "tools/call" result as text (content_text.h). A result
// flagged isError fails with that text, or "mcp tool NAME reported an error"
// when it has none; a result that is no object fails with "unexpected result
// type".
base::Result<std::string> ReadToolCallResult(const MCPResponse& response,
                                             std::string_view tool_name);

}  // namespace desktop::tools::mcp

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_TOOL_RESULTS_H_
