// A small client of the Model Context Protocol: JSON-RPC 2.0 posted over
// HTTP, replies read as one JSON object or as server-sent events.
//
// One Client is one server connection: the platform's tool endpoint (made
// afresh for each synchronisation of the platform tools) or an external
// server the user connected (kept while its tools are registered; every
// MCPTool of that server holds it). The session id the server hands out is
// the only state shared between requests; it is read and replaced under a
// lock, so any number of calls may run at once on one Client. Nothing is
// retried and a lost session is not re-established.
//
// Tokens: an external server's token travels only in the "Authorization"
// header. The platform endpoint also takes it percent-encoded in the
// "token" query parameter, which the platform reads. Neither the query nor
// any header or body reaches an error text; nothing here logs.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_CLIENT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_CLIENT_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/http/client.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/tools/mcp/message.h"

namespace desktop::tools::mcp {

struct ClientOptions {
  // "initialize" and "tools/list": the whole exchange.
  std::chrono::milliseconds setup_timeout{30'000};
  // "tools/call": a tool may work for a while, but not for ever.
  std::chrono::milliseconds call_timeout{600'000};
  // Reply bytes read at most; a longer reply fails the call.
  size_t max_reply_bytes = 8 * 1024 * 1024;
};

class Client {
 public:
  // `token_in_query`: also send the token as "?token=" (the platform's
  // endpoint). Use NewClient or NewExternalClient.
  Client(std::string base_url, std::string token, bool token_in_query, ClientOptions options);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The address every request is posted to, without any token.
  const std::string& base_url() const { return base_url_; }
  // The session id last given by the server; empty before the first.
  std::string session_id() const;

  // One exchange. Errors, in order of the steps: "failed to marshal request:
  // ...", "failed to build request: ...", "http request failed: ...",
  // "failed to read response body: ..." (also past max_reply_bytes), then for
  // a body that does not decode "mcp METHOD failed: HTTP STATUS: BODY", "mcp
  // METHOD failed: HTTP STATUS (empty body — missing or rejected
  // credentials?)" or "mcp METHOD failed: status=STATUS body="BODY" decode:
  // ..." (bodies cut at 300 bytes), and for a JSON-RPC error "mcp error CODE:
  // MESSAGE". A decoded reply is returned whatever its HTTP status. A reply's
  // "Mcp-Session-Id" header replaces the session id before the body is read.
  base::Result<MCPResponse> Call(const base::Context& ctx, std::string_view method,
                                 std::string_view params);

  // "initialize" with this client's fixed identity; the reply is not
  // examined further and no "initialized" notification follows.
  base::Result<MCPResponse> Initialize(const base::Context& ctx);
  // "tools/list": the listed tools in order, an entry that is no object as an
  // empty one. Fails with "unexpected result type" or "unexpected tools type".
  // A continuation cursor is not followed.
  base::Result<std::vector<base::json::Object>> ListTools(const base::Context& ctx);
  // "tools/call": the text of the first content item when it is a text item,
  // else "". A result flagged isError fails with the text of its first text
  // item (or a short text naming the tool).
  base::Result<std::string> CallTool(const base::Context& ctx, std::string_view name,
                                     const base::json::Value& arguments);

 private:
  std::string RequestUrl() const;

  const std::string base_url_;
  const std::string token_;
  const bool token_in_query_;
  const ClientOptions options_;
  std::unique_ptr<base::http::Client> http_;

  mutable std::mutex mu_;  // guards session_id_
  std::string session_id_;
};

// The platform's tool endpoint: every trailing "/" removed, then "/api/mcp"
// appended unless the address already ends with it.
std::shared_ptr<Client> NewClient(std::string_view address, std::string token,
                                  ClientOptions options = {});
// An external server: the address with every trailing "/" removed and
// nothing appended.
std::shared_ptr<Client> NewExternalClient(std::string_view address, std::string token,
                                          ClientOptions options = {});

}  // namespace desktop::tools::mcp

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_CLIENT_H_
