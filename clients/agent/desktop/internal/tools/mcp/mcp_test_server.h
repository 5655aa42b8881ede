// Test helper: scripts a loopback server to answer JSON-RPC requests posted
// to one path by their method, the way an MCP server does.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_MCP_TEST_SERVER_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_MCP_TEST_SERVER_H_

#include <map>
#include <string>
#include <utility>

#include "base/json/reader.h"
#include "base/testing/test_server.h"

namespace desktop::tools::mcp::testing {

// The "method" of a recorded request's body, "" when there is none.
inline std::string MethodOf(const base::testing::RecordedRequest& request) {
  base::Result<base::json::Value> body = base::json::Parse(request.body);
  if (!body.has_value()) return "";
  const base::json::Value* method = body->Find("method");
  return method != nullptr && method->is_string() ? method->AsString() : "";
}

// A JSON-RPC reply body holding `result_json`.
inline std::string ResultBody(const std::string& result_json) {
  return R"({"jsonrpc":"2.0","id":1,"result":)" + result_json + "}";
}

inline const char kInitializeResult[] =
    R"({"protocolVersion":"2025-06-18","capabilities":{"tools":{}},"serverInfo":{"name":"t","version":"1"}})";

// Replies by method; a notification without a script is accepted (202), a
// method without one gets a JSON-RPC method-not-found error.
inline void ServeMethods(base::testing::TestServer& server, const std::string& path,
                         std::map<std::string, base::testing::Reply> replies) {
  server.Handle(path, [replies = std::move(replies)](const base::testing::RecordedRequest& r) {
    const std::string method = MethodOf(r);
    auto it = replies.find(method);
    if (it != replies.end()) return it->second;
    if (method.starts_with("notifications/")) return base::testing::Reply(202);
    return base::testing::Reply::Json(
        R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found"}})");
  });
}

// A server that initializes and lists `tools_json` (a JSON array).
inline void ServeToolList(base::testing::TestServer& server, const std::string& path,
                          const std::string& tools_json) {
  ServeMethods(
      server, path,
      {{"initialize", base::testing::Reply::Json(ResultBody(kInitializeResult))},
       {"tools/list", base::testing::Reply::Json(ResultBody(R"({"tools":)" + tools_json + "}"))}});
}

}  // namespace desktop::tools::mcp::testing

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_MCP_TEST_SERVER_H_
