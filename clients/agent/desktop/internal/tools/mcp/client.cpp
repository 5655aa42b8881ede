/*
 * Talks to an MCP server in JSON-RPC messages sent by HTTP POST. Each request goes from Call to
 * Exchange, which posts it, reads the reply and sets the time limit; when the server has lost the
 * session, Call renews it and sends the request once more. Initialize comes first, since it
 * obtains the session id and protocol version that later requests carry. Both live in `session_`,
 * guarded by `mu_`, which is held just long enough to copy or change them and not during network
 * traffic. Renewals take turns on `renew_mu_`.
 */
#include "clients/agent/desktop/internal/tools/mcp/client.h"

#include <fmt/core.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

#include "base/http/url.h"
#include "base/json/writer.h"
#include "base/text/quote.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/tools/mcp/reply_reader.h"
#include "clients/agent/desktop/internal/tools/mcp/tool_results.h"

namespace desktop::tools::mcp {
namespace {

// NewClient appends this when the address does not already end with it; NewExternalClient does
// not.
constexpr std::string_view kEndpointSuffix = "/api/mcp";
constexpr std::string_view kInitializeMethod = "initialize";
constexpr std::string_view kCallToolMethod = "tools/call";
constexpr int64_t kMethodNotFound = -32601;
// What is read of the reply to a notification or to an answer.
constexpr size_t kNotificationReplyBytes = 64 * 1024;

// Parameters: what a standard encoder writes for a map (sorted keys, '<',
// '>' and '&' escaped).
constexpr base::json::WriteOptions kParams{.sort_keys = true, .escape_html = true};

// Written out by hand in the sorted key order that `kParams` produces. The version in this text is
// the one asked for, while Initialize names `kProtocolVersion` in its checks, so keep the two in
// step.
constexpr std::string_view kInitializeParams =
    R"({"capabilities":{},"clientInfo":{"name":"zendro-velmora","version":"1.0.0"},)"
    R"("protocolVersion":"2025-06-18"})";

// Returns a view into the caller's text, so it must be copied before that text goes away, as both
// factories do. An address made only of slashes becomes empty.
std::string_view TrimTrailingSlashes(std::string_view address) {
  while (address.ends_with('/')) address.remove_suffix(1);
  return address;
}

// A query value: unreserved characters kept, space as "+", every other byte
// as %XX.
std::string QueryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Bytes are taken as unsigned: a signed one above 0x7F would shift to a negative index into
  // `kHex`.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      // A slash is 0x2F: the high half picks "2" and the low half "F", which gives `%2F`.
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// A redirect may move the request within the server (or to its https form),
// never to another server: the request carries the token.
base::Status SameOrigin(const base::http::RedirectInfo& info) {
  if (base::http::SameServer(info.from_url, info.to_url)) return base::Ok();
  return base::Fail(
      fmt::format("redirect to another origin refused: {}", base::http::RedactUrl(info.to_url)),
      base::ErrorKind::kInvalidArgument);
}

base::http::ClientOptions HttpOptions() {
  base::http::ClientOptions http;
  // Leaves each redirect to the hook below, which can refuse it.
  http.redirects = base::http::RedirectPolicy::kAsk;
  http.redirect_hook = SameOrigin;
  return http;
}

bool HasLineBreak(std::string_view value) {
  // The length 3 is needed for the NUL to be searched for; without it the view would end before
  // the NUL and hold two characters.
  return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

Client::Client(std::string base_url, std::string token, bool token_in_query, ClientOptions options)
    : base_url_(std::move(base_url)),
      token_(std::move(token)),
      token_in_query_(token_in_query),
      options_(options),
      http_(std::make_unique<base::http::Client>(HttpOptions())) {}

std::string Client::session_id() const { return CurrentSession().id; }

// Hands out a copy, so callers can go on using it through a long exchange without holding the
// lock.
Client::Session Client::CurrentSession() const {
  std::lock_guard lock(mu_);
  return session_;
}

// The query form comes on top of the Authorization header, which Post sets either way. A token `a
// b/c` becomes `?token=a+b%2Fc`; an empty one adds no query.
std::string Client::RequestUrl() const {
  if (!token_in_query_ || token_.empty()) return base_url_;
  return base_url_ + "?token=" + QueryEscape(token_);
}

// Sends one body and returns the open reply. The HTTP status is not judged here: a 404 is still a
// success at this level, and the caller has to check the status and close the stream. The headers
// come from the `session` passed in, not from `session_`, which may have changed since.
base::Result<std::unique_ptr<base::http::ResponseStream>> Client::Post(const base::Context& ctx,
                                                                       std::string body,
                                                                       const Session& session,
                                                                       bool initialize) {
  base::http::Request request =
      base::http::Request::Post(RequestUrl(), std::move(body), "application/json");
  // Parses the address without its query, so a parse error has no token to quote.
  RETURN_IF_ERROR(base::http::ParseUrl(base_url_), "failed to build request");
  // A line break in a header value would end that header and begin another, so such a token is
  // refused before any header is set.
  if (HasLineBreak(token_)) {
    return base::Fail(base::Error::Wrap(
        "failed to build request", base::Error("invalid header field value for \"Authorization\"",
                                               base::ErrorKind::kInvalidArgument)));
  }
  request.headers.Set("Accept", "application/json, text/event-stream");
  if (!token_.empty()) request.headers.Set("Authorization", "Bearer " + token_);
  if (!session.id.empty()) request.headers.Set("Mcp-Session-Id", session.id);
  // During initialize the version is still being agreed on, so none is claimed.
  if (!initialize && !session.protocol_version.empty()) {
    request.headers.Set("MCP-Protocol-Version", session.protocol_version);
  }
  base::Result<std::unique_ptr<base::http::ResponseStream>> stream = http_->Open(ctx, request);
  if (!stream)
    return base::Fail(base::Error::Wrap("http request failed", std::move(stream).error()));
  // An error reply may still hand out a new session, so the header counts
  // before the body is judged.
  if (std::optional<std::string_view> id = (*stream)->headers().Get("Mcp-Session-Id");
      id && !id->empty()) {
    // Changes the id alone; the agreed protocol version stays as it was.
    std::lock_guard lock(mu_);
    session_.id = std::string(*id);
  }
  return stream;
}

// Sends a request at most twice. The first Exchange reports a lost session through `lost_session`;
// the second gets null there, so another loss comes back as an ordinary failure instead of
// starting a further round.
base::Result<MCPResponse> Client::Call(const base::Context& ctx, std::string_view method,
                                       std::string_view params) {
  std::string lost_session;
  base::Result<MCPResponse> response = Exchange(ctx, method, params, &lost_session);
  // RenewSession itself comes through here with initialize while it holds `renew_mu_`, so that
  // method must not start a renewal of its own.
  if (lost_session.empty() || method == kInitializeMethod) return response;
  RETURN_IF_ERROR(RenewSession(ctx, lost_session),
                  fmt::format("mcp {} failed: the server lost the session and a new one could "
                              "not be started",
                              method));
  // The repeat takes a new request id and the renewed session, since Exchange reads both afresh.
  return Exchange(ctx, method, params, nullptr);
}

base::Result<MCPResponse> Client::Exchange(const base::Context& ctx, std::string_view method,
                                           std::string_view params, std::string* lost_session) {
  // The atomic step gives concurrent calls different ids, by which the reply reader finds the
  // answer to this request.
  const int64_t id = next_id_.fetch_add(1);
  ASSIGN_OR_RETURN(std::string body,
                   EncodeMCPRequest({std::string(method), std::string(params), id}),
                   "failed to marshal request");
  // One snapshot serves the whole exchange, so the id reported as lost is exactly the one that was
  // sent.
  const Session session = CurrentSession();
  const bool initialize = method == kInitializeMethod;
  auto [call_ctx, cancel] =
      ctx.WithTimeout(method == kCallToolMethod ? options_.call_timeout : options_.setup_timeout);
  // Wrapped in a lambda so that an early return from the macro leaves only the lambda: the cancel
  // notice and `cancel()` below still run.
  base::Result<MCPResponse> response = [&]() -> base::Result<MCPResponse> {
    ASSIGN_OR_RETURN(std::unique_ptr<base::http::ResponseStream> stream,
                     Post(call_ctx, std::move(body), session, initialize));
    // In MCP, a 404 to a request that carried a session id means the server no longer knows that
    // session. Without an id it is an ordinary error, such as a wrong address, and renewing would
    // not help.
    if (stream->status() == 404 && !session.id.empty() && lost_session != nullptr) {
      *lost_session = session.id;
    }
    base::Result<MCPResponse> read = ReadReply(call_ctx, method, id, *stream, session);
    stream->Close();
    return read;
  }();
  // Whoever gave up on the call, the server should stop working on it. The
  // notice goes out under a context of its own: the call's is over.
  if (!response && call_ctx.Done() && !initialize) {
    // `ctx` belongs to the caller and `call_ctx` adds this call's timeout. If the caller's is
    // over, the call was cancelled from outside; otherwise only the timeout ran out.
    std::string cancelled = base::json::Write(
        base::json::Value::MakeObject(
            {{"reason", ctx.Done() ? "the user cancelled the call" : "the call timed out"},
             {"requestId", id}}),
        kParams);
    // The session is read again because the reply headers may have brought a new id after the
    // snapshot was taken.
    auto [notice_ctx, notice_cancel] =
        base::Context::Background().WithTimeout(options_.cancel_notice_timeout);
    (void)Notify(notice_ctx, "notifications/cancelled", cancelled, CurrentSession());
    notice_cancel();
  }
  // Must stay after the test of `call_ctx.Done()`: cancelling earlier would make every failed call
  // look abandoned and send a notice for it.
  cancel();
  return response;
}

base::Result<MCPResponse> Client::ReadReply(const base::Context& ctx, std::string_view method,
                                            int64_t id, base::http::ResponseStream& stream,
                                            const Session& session) {
  // Messages that arrive ahead of the reply come to this callback. One with an id is a request
  // from the server and gets an answer; one without is a notification and is dropped.
  ReplyReader reader(id, options_.max_reply_bytes, [&](const MCPMessage& message) {
    if (message.has_id) AnswerServerRequest(ctx, message, session);
  });
  // Ends as soon as the reader is done, so a server that keeps its stream open does not hold up
  // the call.
  while (!reader.done()) {
    base::Result<base::http::ResponseStream::Piece> piece = stream.Read();
    if (!piece) {
      return base::Fail(
          base::Error::Wrap("failed to read response body", std::move(piece).error()));
    }
    if (piece->kind == base::http::ResponseStream::Piece::Kind::kEnd) break;
    if (piece->kind != base::http::ResponseStream::Piece::Kind::kData) continue;
    RETURN_IF_ERROR(reader.Feed(piece->data), "failed to read response body");
  }

  const int status = stream.status();
  // The body is decoded before the status counts. A JSON-RPC error sent with HTTP 400 is therefore
  // reported with its own code and message further down; the status is used only when the body
  // does not decode.
  base::Result<MCPResponse> response = reader.Finish();
  if (!response) {
    std::string_view text = base::text::TrimSpace(reader.head());
    if (status >= 400 && !text.empty()) {
      return base::Fail(
          base::Errorf("mcp {} failed: HTTP {}: {}", method, status, TruncateForMessage(text)));
    }
    if (status >= 400) {
      return base::Fail(
          base::Errorf("mcp {} failed: HTTP {} (empty body — missing or rejected credentials?)",
                       method, status));
    }
    // Reached with a status below 400 and a body that is no reply, for instance an HTML page.
    // Quoting keeps line breaks and control characters visible in the message.
    std::string message =
        fmt::format("mcp {} failed: status={} body={} decode: {}", method, status,
                    base::text::Quote(TruncateForMessage(text)), response.error().message());
    return base::Fail(base::Error::WithCause(std::move(message), std::move(response).error()));
  }
  // A JSON-RPC error becomes a failed result here, so callers that get a response need not look at
  // its `error` field.
  if (response->error) {
    return base::Fail(
        base::Errorf("mcp error {}: {}", response->error->code, response->error->message));
  }
  return response;
}

// Carries no id, so no JSON-RPC reply is awaited and the HTTP status alone decides. Both callers
// ignore the outcome, because a refused notice must not fail the work around it.
base::Status Client::Notify(const base::Context& ctx, std::string_view method,
                            std::string_view params, const Session& session) {
  ASSIGN_OR_RETURN(std::string body, EncodeMCPNotification(method, params));
  ASSIGN_OR_RETURN(std::unique_ptr<base::http::ResponseStream> stream,
                   Post(ctx, std::move(body), session, /*initialize=*/false));
  // A conforming server answers 202 with no body; whatever else comes is
  // not read to its end.
  (void)stream->ReadPrefix(kNotificationReplyBytes);
  stream->Close();
  if (stream->status() >= 300) {
    return base::Fail(base::Errorf("mcp {} refused: HTTP {}", method, stream->status()));
  }
  return base::Ok();
}

// Runs while the reply to the client's own request is still being read and under the same context,
// so the time it takes counts against that call's timeout.
void Client::AnswerServerRequest(const base::Context& ctx, const MCPMessage& request,
                                 const Session& session) {
  // This client offers the server no capabilities: only a ping has an answer.
  std::optional<MCPError> error;
  // For a ping `error` stays empty, which makes the reply a success; any other method is answered
  // with code -32601.
  if (request.method != "ping")
    error = MCPError{.code = kMethodNotFound, .message = "Method not found"};
  base::Result<std::unique_ptr<base::http::ResponseStream>> stream =
      Post(ctx, EncodeMCPReply(request.response.id, error), session, /*initialize=*/false);
  // Unanswered, the server's own request fails on its side; the call goes on.
  if (!stream) return;
  (void)(*stream)->ReadPrefix(kNotificationReplyBytes);
  (*stream)->Close();
}

// Several calls can lose the same session at once, and the first to get the lock renews it. If two
// calls lose `s1` and the first obtains `s2`, the second finds that `s2` differs from `s1` and
// returns at once to repeat its request.
base::Status Client::RenewSession(const base::Context& ctx, const std::string& lost) {
  std::lock_guard lock(renew_mu_);
  if (session_id() != lost) return base::Ok();
  RETURN_IF_ERROR(Initialize(ctx));
  return base::Ok();
}

base::Result<MCPResponse> Client::Initialize(const base::Context& ctx) {
  {
    // Cleared first so that the initialize request does not carry the old session id. The block
    // releases the lock before Call, which takes `mu_` again further down.
    std::lock_guard lock(mu_);
    session_ = Session{};
  }
  ASSIGN_OR_RETURN(MCPResponse response, Call(ctx, kInitializeMethod, kInitializeParams));
  // A server that names no version, or gives one that is not a string, is taken to have accepted
  // the one asked for.
  std::string version(kProtocolVersion);
  if (response.result) {
    if (const base::json::Value* v = response.result->Find("protocolVersion");
        v != nullptr && v->is_string()) {
      version = v->AsString();
    }
  }
  // Checked before the version is stored, so a refused one is not sent with later requests.
  if (std::ranges::find(kAcceptedProtocolVersions, version) ==
      std::ranges::end(kAcceptedProtocolVersions)) {
    return base::Fail(base::Errorf(
        "mcp server answered protocol version {}, which this client does not speak (it asked "
        "for {})",
        base::text::Quote(version), base::text::Quote(kProtocolVersion)));
  }
  Session session;
  {
    // Post has already stored the new session id while the reply came in, so only the version is
    // filled in. Assigning a whole new Session here would lose that id.
    std::lock_guard lock(mu_);
    session_.protocol_version = version;
    session = session_;
  }
  // Servers that do not know the notification (or refuse it) still serve
  // the requests that follow; a server that is gone fails the next one.
  (void)Notify(ctx, "notifications/initialized", "", session);
  return response;
}

// Follows the server's cursors page by page and returns the tools in the order they came. A
// failure on a later page fails the whole listing; the tools gathered so far are not returned.
base::Result<std::vector<base::json::Object>> Client::ListTools(const base::Context& ctx) {
  std::vector<base::json::Object> listed;
  std::set<std::string> cursors;
  std::string cursor;
  while (true) {
    std::string params =
        cursor.empty()
            ? "{}"
            : base::json::Write(base::json::Value::MakeObject({{"cursor", cursor}}), kParams);
    ASSIGN_OR_RETURN(MCPResponse response, Call(ctx, "tools/list", params));
    ASSIGN_OR_RETURN(ToolsPage page, ReadToolsPage(response));
    std::move(page.tools.begin(), page.tools.end(), std::back_inserter(listed));
    if (page.next_cursor.empty()) return listed;
    cursor = std::move(page.next_cursor);
    // Guards against an endless loop: with the cursors a, b, a the third insert finds `a` already
    // present and the listing fails.
    if (!cursors.insert(cursor).second) {
      return base::Fail(base::Errorf("mcp tools/list failed: the cursor {} came round again",
                                     base::text::Quote(TruncateForMessage(cursor))));
    }
  }
}

base::Result<std::string> Client::CallTool(const base::Context& ctx, std::string_view name,
                                           const base::json::Value& arguments) {
  // The method name passed below also makes Exchange use the tool-call timeout instead of the
  // setup one.
  base::json::Value params =
      base::json::Value::MakeObject({{"arguments", arguments}, {"name", std::string(name)}});
  ASSIGN_OR_RETURN(MCPResponse response,
                   Call(ctx, kCallToolMethod, base::json::Write(params, kParams)));
  return ReadToolCallResult(response, name);
}

std::shared_ptr<Client> NewClient(std::string_view address, std::string token,
                                  ClientOptions options) {
  // Slashes go before the suffix test, so `host`, `host/` and `host/api/mcp/` all end up as
  // `host/api/mcp`.
  std::string url(TrimTrailingSlashes(address));
  if (!url.ends_with(kEndpointSuffix)) url += kEndpointSuffix;
  return std::make_shared<Client>(std::move(url), std::move(token), /*token_in_query=*/true,
                                  options);
}

std::shared_ptr<Client> NewExternalClient(std::string_view address, std::string token,
                                          ClientOptions options) {
  // The address is used as given apart from trailing slashes, and the token travels only in the
  // Authorization header, not in the URL.
  return std::make_shared<Client>(std::string(TrimTrailingSlashes(address)), std::move(token),
                                  /*token_in_query=*/false, options);
}

}  // namespace desktop::tools::mcp
