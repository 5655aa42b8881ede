// The JSON-RPC 2.0 messages of the Model Context Protocol as this client
// sends and reads them over HTTP POST.
//
// A request always carries id 1: the client sends one request per HTTP
// exchange and reads the answer from that exchange's own reply, so the id is
// never needed to match them. A reply is either one JSON object or a stream
// of server-sent events whose data lines together hold exactly one message.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_MESSAGE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_MESSAGE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/json/value.h"

namespace desktop::tools::mcp {

struct MCPRequest {
  std::string method;
  // Raw JSON text; left out of the message when empty.
  std::string params;
};

// Written as {"jsonrpc":"2.0","id":1,"method":...,"params":...} in that
// member order. Fails when `params` is not empty and not one JSON value.
base::Result<std::string> EncodeMCPRequest(const MCPRequest& request);

struct MCPError {
  int64_t code = 0;
  std::string message;
  std::optional<base::json::Value> data;
};

struct MCPResponse {
  std::string jsonrpc;
  base::json::Value id;  // never compared with the request's
  // Absent when the reply has none (or null).
  std::optional<base::json::Value> result;
  std::optional<MCPError> error;
};

// Reads a reply body. A body that begins (after white space) with "{" is one
// JSON object; anything else is read as server-sent events, whose "data:"
// lines (trimmed, empty ones and "[DONE]" skipped) are joined with line
// feeds and must then form one message. Members match their names exactly or
// without regard to ASCII case; null counts as absent; a member of the wrong
// type fails the read.
base::Result<MCPResponse> DecodeMCPResponse(std::string_view body);

// `text` cut to at most 300 bytes at a character boundary, followed by "…"
// when anything was cut. Used wherever a reply body is quoted into an error.
std::string TruncateForMessage(std::string_view text);

}  // namespace desktop::tools::mcp

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_MESSAGE_H_
