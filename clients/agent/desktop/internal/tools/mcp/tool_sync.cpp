/*
 * Compares the tools an MCP server lists with those in the registry and adds or removes entries to
 * match. Both entry points that contact a server first go through InitializeAndList, so a failed
 * session or listing returns before the registry is touched. Built-in tools are matched by name
 * alone, while external ones are also matched by the client object they belong to. That ownership
 * check lets one server's tools be removed without disturbing another's.
 */
#include "clients/agent/desktop/internal/tools/mcp/tool_sync.h"

#include <algorithm>
#include <set>

#include "base/json/writer.h"
#include "clients/agent/desktop/internal/tools/mcp/mcp_tool.h"

namespace desktop::tools::mcp {
namespace {

// Schemas are written again the way a standard encoder writes a map.
constexpr base::json::WriteOptions kSchema{.sort_keys = true, .escape_html = true};

// Initialize has to come before ListTools. Each step puts its own prefix on an error, which tells
// the caller which of the two failed.
base::Result<std::vector<base::json::Object>> InitializeAndList(const base::Context& ctx,
                                                                Client& client) {
  RETURN_IF_ERROR(client.Initialize(ctx), "mcp initialize failed");
  ASSIGN_OR_RETURN(std::vector<base::json::Object> listed, client.ListTools(ctx),
                   "mcp list tools failed");
  return listed;
}

// A missing member and one of another type both read as empty, so a tool with "name":7 is skipped
// just like one without a name.
std::string TextMember(const base::json::Object& object, std::string_view key) {
  const base::json::Value* value = object.Find(key);
  return value != nullptr && value->is_string() ? value->AsString() : std::string();
}

// Null when the tool is of another class. The pointer is borrowed, so it is good only while a
// shared_ptr keeps the tool alive.
const MCPTool* AsMCPTool(const std::shared_ptr<tools::Tool>& tool) {
  return dynamic_cast<const MCPTool*>(tool.get());
}

// Compares client addresses rather than URLs, so a second connection to the same server does not
// count as the host.
bool HostedBy(const tools::Registry& registry, const std::string& name, const Client* client) {
  base::Result<std::shared_ptr<tools::Tool>> tool = registry.Get(name);
  if (!tool.has_value()) return false;
  const MCPTool* mcp_tool = AsMCPTool(*tool);
  return mcp_tool != nullptr && mcp_tool->client().get() == client;
}

}  // namespace

base::Result<SyncResult> SyncSystemTools(const base::Context& ctx, Client& client,
                                         tools::Registry& registry, const BuiltinTools& builtin) {
  ASSIGN_OR_RETURN(std::vector<base::json::Object> listed, InitializeAndList(ctx, client));
  std::set<std::string> advertised;
  for (const base::json::Object& tool : listed) {
    if (std::string name = TextMember(tool, "name"); !name.empty()) advertised.insert(name);
  }
  // One snapshot is enough for the loop below, since each name occurs once in the map and no step
  // changes the answer for a later name.
  std::set<std::string> present;
  for (const std::shared_ptr<tools::Tool>& tool : registry.GetAll()) present.insert(tool->Name());

  SyncResult result;
  for (const auto& [name, tool] : builtin) {
    // With A and B listed, B and C in the map, and C and D registered, B is added and C removed. A
    // is ignored and D kept, because neither is in the map.
    const bool wanted = advertised.contains(name);
    if (wanted && !present.contains(name)) {
      registry.Register(tool);
      result.added.push_back(name);
    } else if (!wanted && present.contains(name)) {
      registry.Remove(name);
      result.removed.push_back(name);
    }
  }
  // The map is ordered by name already; sorting keeps the promise explicit.
  std::sort(result.added.begin(), result.added.end());
  std::sort(result.removed.begin(), result.removed.end());
  return result;
}

base::Result<std::vector<std::string>> DiscoverExternalTools(const base::Context& ctx,
                                                             const std::shared_ptr<Client>& client,
                                                             tools::Registry& registry) {
  ASSIGN_OR_RETURN(std::vector<base::json::Object> listed, InitializeAndList(ctx, *client));
  std::vector<std::string> registered;
  for (const base::json::Object& tool : listed) {
    std::string name = TextMember(tool, "name");
    if (name.empty()) continue;
    // Looked up for each tool just before registering. An MCPTool found here does not stop the
    // loop, which is how a name passes to the new client.
    if (base::Result<std::shared_ptr<tools::Tool>> existing = registry.Get(name);
        existing.has_value() && AsMCPTool(*existing) == nullptr) {
      continue;  // a built-in, local or platform tool keeps its name
    }
    const base::json::Value* schema = tool.Find("inputSchema");
    // A tool without a schema gets the JSON text null, so the schema text is never empty.
    std::string schema_text = schema != nullptr ? base::json::Write(*schema, kSchema) : "null";
    registry.Register(
        NewMCPTool(name, TextMember(tool, "description"), std::move(schema_text), client));
    registered.push_back(std::move(name));
  }
  return registered;
}

std::vector<std::string> RemoveExternalTools(tools::Registry& registry, const Client* client,
                                             const std::vector<std::string>& names) {
  std::vector<std::string> removed;
  for (const std::string& name : names) {
    // A name that another server has taken over since it was discovered fails this check and stays
    // registered.
    if (!HostedBy(registry, name, client)) continue;
    registry.Remove(name);
    removed.push_back(name);
  }
  return removed;
}

std::vector<std::string> ExternalToolsHosting(const tools::Registry& registry, const Client* client,
                                              const std::vector<std::string>& names) {
  std::vector<std::string> hosting;
  // Without this check a null `client` would match an MCPTool that itself holds no client.
  if (client == nullptr) return hosting;
  for (const std::string& name : names) {
    if (HostedBy(registry, name, client)) hosting.push_back(name);
  }
  return hosting;
}

}  // namespace desktop::tools::mcp
