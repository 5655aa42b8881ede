// A small client of the Model Context Protocol over streamable HTTP:
// JSON-RPC 2.0 posted over HTTP, replies read as one JSON object or as a
// stream of server-sent events (reply_reader.h).
//
// One Client is one server connection: the platform's tool endpoint (made
// afresh for each synchronisation of the platform tools) or an external
// server the user connected (kept while its tools are registered; every
// MCPTool of that server holds it). The session (the id the server hands out
// and the protocol version agreed at "initialize") is the state shared
// between requests; it is read and replaced under a lock, so any number of
// calls may run at once on one Client. Every request gets an id of its own.
//
// A server that lost the session (it restarted, or ended it) answers HTTP
// 404 to the old id: the client then initializes a new session and sends the
// request once more.
//
// Tokens: an external server's token travels only in the "Authorization"
// header. The platform endpoint also takes it percent-encoded in the
// "token" query parameter, which the platform reads. Neither the query nor
// any header or body reaches an error text; nothing here logs.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_CLIENT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_CLIENT_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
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
  // Reply bytes read at most, the whole event stream counted; a longer reply
  // fails the call.
  size_t max_reply_bytes = 8 * 1024 * 1024;
  // Telling the server that a call was given up: best effort, and short, as
  // the caller waits for it.
  std::chrono::milliseconds cancel_notice_timeout{2'000};
};

// The protocol version this client asks for, and every version it accepts
// from a server (the ones with the streamable HTTP transport).
inline constexpr std::string_view kProtocolVersion = "2025-06-18";
inline constexpr std::string_view kAcceptedProtocolVersions[] = {"2025-06-18", "2025-03-26"};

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

  // One request. Errors, in order of the steps: "failed to marshal request:
  // ...", "failed to build request: ...", "http request failed: ...",
  // "failed to read response body: ..." (also past max_reply_bytes), then for
  // a reply that holds no response "mcp METHOD failed: HTTP STATUS: BODY",
  // "mcp METHOD failed: HTTP STATUS (empty body — missing or rejected
  // credentials?)" or "mcp METHOD failed: status=STATUS body="BODY" decode:
  // ..." (bodies cut at 300 bytes), and for a JSON-RPC error "mcp error CODE:
  // MESSAGE". A response is returned whatever its HTTP status. A reply's
  // "Mcp-Session-Id" header replaces the session id before the body is read.
  // Requests the server sends while it works are answered (an empty result
  // for "ping", method-not-found for the rest). When the call is cancelled or
  // times out after it was sent, the server is told with a
  // "notifications/cancelled" naming the request (not for "initialize").
  base::Result<MCPResponse> Call(const base::Context& ctx, std::string_view method,
                                 std::string_view params);

  // Starts a new session: "initialize" with this client's fixed identity,
  // the protocol version of the reply checked (a version not accepted fails,
  // naming both; a reply without one is taken to agree), then the
  // "notifications/initialized" notification. Every later request carries
  // the agreed version in "MCP-Protocol-Version".
  base::Result<MCPResponse> Initialize(const base::Context& ctx);
  // "tools/list", page after page while the server hands out a "nextCursor":
  // the listed tools in order, an entry that is no object as an empty one.
  // Fails with "unexpected result type", "unexpected tools type", or when a
  // cursor comes round again.
  base::Result<std::vector<base::json::Object>> ListTools(const base::Context& ctx);
  // "tools/call": the result's content as text (content_text.h). A result
  // flagged isError fails with that text (or a short text naming the tool).
  base::Result<std::string> CallTool(const base::Context& ctx, std::string_view name,
                                     const base::json::Value& arguments);

 private:
  struct Session {
    std::string id;
    std::string protocol_version;
  };
  Session CurrentSession() const;

  std::string RequestUrl() const;
  // Posts one message with the session's headers (the version left out for
  // "initialize") and returns once the reply's headers are in; a session id
  // among them is taken over.
  base::Result<std::unique_ptr<base::http::ResponseStream>> Post(const base::Context& ctx,
                                                                 std::string body,
                                                                 const Session& session,
                                                                 bool initialize);
  // One request and its reply. Sets `*lost_session` to the session id sent
  // when the server answered 404 to it.
  base::Result<MCPResponse> Exchange(const base::Context& ctx, std::string_view method,
                                     std::string_view params, std::string* lost_session);
  base::Result<MCPResponse> ReadReply(const base::Context& ctx, std::string_view method, int64_t id,
                                      base::http::ResponseStream& stream, const Session& session);
  // A notification; the reply is read (a little of it) and dropped.
  base::Status Notify(const base::Context& ctx, std::string_view method, std::string_view params,
                      const Session& session);
  void AnswerServerRequest(const base::Context& ctx, const MCPMessage& request,
                           const Session& session);
  // Initializes again unless another call did so since `lost` was sent.
  base::Status RenewSession(const base::Context& ctx, const std::string& lost);

  const std::string base_url_;
  const std::string token_;
  const bool token_in_query_;
  const ClientOptions options_;
  std::unique_ptr<base::http::Client> http_;
  std::atomic<int64_t> next_id_{1};

  mutable std::mutex mu_;  // guards session_
  Session session_;
  std::mutex renew_mu_;  // one renewal at a time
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
