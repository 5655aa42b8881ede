#include "clients/agent/desktop/internal/tools/mcp/client.h"

#include <fmt/core.h>

#include <algorithm>
#include <utility>

#include "base/http/url.h"
#include "base/json/writer.h"
#include "base/text/quote.h"
#include "base/text/trim.h"

namespace desktop::tools::mcp {
namespace {

constexpr std::string_view kEndpointSuffix = "/api/mcp";
constexpr std::string_view kCallToolMethod = "tools/call";

// Parameters: what a standard encoder writes for a map (sorted keys, '<',
// '>' and '&' escaped).
constexpr base::json::WriteOptions kParams{.sort_keys = true, .escape_html = true};

constexpr std::string_view kInitializeParams =
    R"({"capabilities":{},"clientInfo":{"name":"zendro-velmora","version":"1.0.0"},)"
    R"("protocolVersion":"2025-06-18"})";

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
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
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
  http.redirects = base::http::RedirectPolicy::kAsk;
  http.redirect_hook = SameOrigin;
  return http;
}

bool HasLineBreak(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The text of the first content item that is a text item, for a result
// flagged as an error.
std::optional<std::string> FirstTextItem(const base::json::Value& result) {
  const base::json::Value* content = result.Find("content");
  if (content == nullptr || !content->is_array()) return std::nullopt;
  for (const base::json::Value& item : content->AsArray()) {
    const base::json::Value* text = item.Find("text");
    if (text != nullptr && text->is_string()) return text->AsString();
  }
  return std::nullopt;
}

}  // namespace

Client::Client(std::string base_url, std::string token, bool token_in_query, ClientOptions options)
    : base_url_(std::move(base_url)),
      token_(std::move(token)),
      token_in_query_(token_in_query),
      options_(options),
      http_(std::make_unique<base::http::Client>(HttpOptions())) {}

std::string Client::session_id() const {
  std::lock_guard lock(mu_);
  return session_id_;
}

std::string Client::RequestUrl() const {
  if (!token_in_query_ || token_.empty()) return base_url_;
  return base_url_ + "?token=" + QueryEscape(token_);
}

base::Result<MCPResponse> Client::Call(const base::Context& ctx, std::string_view method,
                                       std::string_view params) {
  ASSIGN_OR_RETURN(std::string body, EncodeMCPRequest({std::string(method), std::string(params)}),
                   "failed to marshal request");

  base::http::Request request =
      base::http::Request::Post(RequestUrl(), std::move(body), "application/json");
  RETURN_IF_ERROR(base::http::ParseUrl(base_url_), "failed to build request");
  if (HasLineBreak(token_)) {
    return base::Fail(base::Error::Wrap(
        "failed to build request", base::Error("invalid header field value for \"Authorization\"",
                                               base::ErrorKind::kInvalidArgument)));
  }
  request.headers.Set("Accept", "application/json, text/event-stream");
  if (!token_.empty()) request.headers.Set("Authorization", "Bearer " + token_);
  if (std::string session = session_id(); !session.empty()) {
    request.headers.Set("Mcp-Session-Id", session);
  }

  auto [call_ctx, cancel] =
      ctx.WithTimeout(method == kCallToolMethod ? options_.call_timeout : options_.setup_timeout);
  base::Result<std::unique_ptr<base::http::ResponseStream>> stream = http_->Open(call_ctx, request);
  if (!stream) {
    cancel();
    return base::Fail(base::Error::Wrap("http request failed", std::move(stream).error()));
  }
  const int status = (*stream)->status();
  // An error reply may still hand out a new session, so the header counts
  // before the body is judged.
  if (std::optional<std::string_view> session = (*stream)->headers().Get("Mcp-Session-Id");
      session && !session->empty()) {
    std::lock_guard lock(mu_);
    session_id_ = std::string(*session);
  }
  base::Result<std::string> reply = (*stream)->ReadAll(options_.max_reply_bytes);
  (*stream)->Close();
  cancel();
  if (!reply) {
    return base::Fail(base::Error::Wrap("failed to read response body", std::move(reply).error()));
  }

  base::Result<MCPResponse> response = DecodeMCPResponse(*reply);
  if (!response) {
    std::string_view text = base::text::TrimSpace(*reply);
    if (status >= 400 && !text.empty()) {
      return base::Fail(
          base::Errorf("mcp {} failed: HTTP {}: {}", method, status, TruncateForMessage(text)));
    }
    if (status >= 400) {
      return base::Fail(
          base::Errorf("mcp {} failed: HTTP {} (empty body — missing or rejected credentials?)",
                       method, status));
    }
    std::string message =
        fmt::format("mcp {} failed: status={} body={} decode: {}", method, status,
                    base::text::Quote(TruncateForMessage(text)), response.error().message());
    return base::Fail(base::Error::WithCause(std::move(message), std::move(response).error()));
  }
  if (response->error) {
    return base::Fail(
        base::Errorf("mcp error {}: {}", response->error->code, response->error->message));
  }
  return response;
}

base::Result<MCPResponse> Client::Initialize(const base::Context& ctx) {
  return Call(ctx, "initialize", kInitializeParams);
}

base::Result<std::vector<base::json::Object>> Client::ListTools(const base::Context& ctx) {
  ASSIGN_OR_RETURN(MCPResponse response, Call(ctx, "tools/list", "{}"));
  if (!response.result || !response.result->is_object()) {
    return base::Fail("unexpected result type");
  }
  const base::json::Value* tools = response.result->Find("tools");
  if (tools == nullptr || !tools->is_array()) return base::Fail("unexpected tools type");
  std::vector<base::json::Object> listed;
  listed.reserve(tools->AsArray().size());
  for (const base::json::Value& tool : tools->AsArray()) {
    listed.push_back(tool.is_object() ? tool.AsObject() : base::json::Object{});
  }
  return listed;
}

base::Result<std::string> Client::CallTool(const base::Context& ctx, std::string_view name,
                                           const base::json::Value& arguments) {
  base::json::Value params =
      base::json::Value::MakeObject({{"arguments", arguments}, {"name", std::string(name)}});
  ASSIGN_OR_RETURN(MCPResponse response,
                   Call(ctx, kCallToolMethod, base::json::Write(params, kParams)));
  if (!response.result || !response.result->is_object()) {
    return base::Fail("unexpected result type");
  }
  const base::json::Value& result = *response.result;
  // A tool failure reported as content fails the call, so the run shows it
  // as failed; the model still reads the server's own text.
  if (const base::json::Value* is_error = result.Find("isError");
      is_error != nullptr && is_error->GetBool().value_or(false)) {
    std::optional<std::string> text = FirstTextItem(result);
    return base::Fail(text ? *text
                           : fmt::format("mcp tool {} reported an error", base::text::Quote(name)));
  }
  const base::json::Value* content = result.Find("content");
  if (content == nullptr || !content->is_array() || content->AsArray().empty()) return "";
  const base::json::Value* text = content->AsArray().front().Find("text");
  if (text == nullptr || !text->is_string()) return "";
  return text->AsString();
}

std::shared_ptr<Client> NewClient(std::string_view address, std::string token,
                                  ClientOptions options) {
  std::string url(TrimTrailingSlashes(address));
  if (!url.ends_with(kEndpointSuffix)) url += kEndpointSuffix;
  return std::make_shared<Client>(std::move(url), std::move(token), /*token_in_query=*/true,
                                  options);
}

std::shared_ptr<Client> NewExternalClient(std::string_view address, std::string token,
                                          ClientOptions options) {
  return std::make_shared<Client>(std::string(TrimTrailingSlashes(address)), std::move(token),
                                  /*token_in_query=*/false, options);
}

}  // namespace desktop::tools::mcp
