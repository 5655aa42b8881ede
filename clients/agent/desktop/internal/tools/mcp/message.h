// The JSON-RPC 2.0 messages of the Model Context Protocol as this client
// sends and reads them over HTTP POST.
//
// Every request carries an id of its own (a Client counts them), so the
// answer can be told apart from the notifications and requests a server
// interleaves with it in an event stream, and so a cancellation can name the
// request it ends.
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
  int64_t id = 1;
};

// Written as {"jsonrpc":"2.0","id":...,"method":...,"params":...} in that
// member order. Fails when `params` is not empty and not one JSON value.
base::Result<std::string> EncodeMCPRequest(const MCPRequest& request);
// A notification: {"jsonrpc":"2.0","method":...,"params":...}, no id.
base::Result<std::string> EncodeMCPNotification(std::string_view method, std::string_view params);

struct MCPError {
  int64_t code = 0;
  std::string message;
  std::optional<base::json::Value> data;
};

struct MCPResponse {
  std::string jsonrpc;
  base::json::Value id;  // null when the reply has none
  // Absent when the reply has none (or null).
  std::optional<base::json::Value> result;
  std::optional<MCPError> error;
};

// The answer to a request the server sent: {"jsonrpc":"2.0","id":...} with
// `error` when given, else an empty result object.
std::string EncodeMCPReply(const base::json::Value& id, const std::optional<MCPError>& error);

// One message read from a server: a response when `method` is empty, else a
// request of the server's own (it has an id) or a notification (it has none).
struct MCPMessage {
  std::string method;
  bool has_id = false;
  MCPResponse response;  // jsonrpc and id always; result and error of a response
};

// Reads one JSON-RPC message. Members match their names exactly or without
// regard to ASCII case; null counts as absent; a member of the wrong type
// fails the read.
base::Result<MCPMessage> DecodeMCPMessage(std::string_view text);

// Reads a whole reply body to request `request_id` (see ReplyReader).
base::Result<MCPResponse> DecodeMCPResponse(std::string_view body, int64_t request_id = 1);

// `text` cut to at most 300 bytes at a character boundary, followed by "…"
// when anything was cut. Used wherever a reply body is quoted into an error.
std::string TruncateForMessage(std::string_view text);

}  // namespace desktop::tools::mcp

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_MESSAGE_H_
