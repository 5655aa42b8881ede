// Keeping the desktop tool registry in step with MCP servers.
//
// The platform's tool endpoint decides which of the program's own platform
// tools the signed-in user may have; SyncSystemTools makes the registry hold
// exactly those (they still act over the REST API, never through the
// endpoint). An external server's tools are registered as MCPTools by
// DiscoverExternalTools and taken out again by RemoveExternalTools.
//
// Each registry operation locks for itself; a synchronisation or discovery
// as a whole is not atomic, and the host runs one at a time.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_TOOL_SYNC_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_TOOL_SYNC_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/tools/mcp/client.h"
#include "clients/agent/desktop/internal/tools/registry.h"
#include "clients/agent/desktop/internal/tools/tool.h"

namespace desktop::tools::mcp {

// Every platform tool the program can offer, by name (each already wrapped
// in the catalogue's argument guard by the host).
using BuiltinTools = std::map<std::string, std::shared_ptr<tools::Tool>>;

struct SyncResult {
  std::vector<std::string> added;    // sorted in byte order
  std::vector<std::string> removed;  // sorted in byte order
};

// Initializes a session ("mcp initialize failed: ..."), lists the endpoint's
// tools ("mcp list tools failed: ..."), registers each built-in tool the
// endpoint lists and the registry lacks, and removes each registered name of
// the built-in map that the endpoint does not list. Names outside the map
// (local and external tools) are never touched, and a present tool under a
// listed name stays as it is. A failure changes nothing.
base::Result<SyncResult> SyncSystemTools(const base::Context& ctx, Client& client,
                                         tools::Registry& registry, const BuiltinTools& builtin);

// Initializes and lists as above (nothing registered on failure), then
// registers an MCPTool of `client` for each listed tool with a name, unless
// that name belongs to a tool that is no MCPTool; a name held by another
// server's MCPTool is taken over. Returns the registered names in listing
// order.
base::Result<std::vector<std::string>> DiscoverExternalTools(const base::Context& ctx,
                                                             const std::shared_ptr<Client>& client,
                                                             tools::Registry& registry);

// Removes each given name whose registered tool is an MCPTool of exactly
// `client`; returns those names in the given order.
std::vector<std::string> RemoveExternalTools(tools::Registry& registry, const Client* client,
                                             const std::vector<std::string>& names);

// The given names, in order, under which the registry holds an MCPTool of
// exactly `client`; none when `client` is null.
std::vector<std::string> ExternalToolsHosting(const tools::Registry& registry, const Client* client,
                                              const std::vector<std::string>& names);

}  // namespace desktop::tools::mcp

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_TOOL_SYNC_H_
