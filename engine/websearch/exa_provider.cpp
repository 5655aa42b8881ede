#include "engine/websearch/exa_provider.h"

#include <fmt/core.h>

#include <ctime>

#include "base/json/reader.h"
#include "base/json/typed_read.h"
#include "base/json/writer.h"
#include "base/text/trim.h"

#ifndef ZK_EXA_MCP_HOST
#define ZK_EXA_MCP_HOST "mcp.exa.ai"
#endif

namespace engine::websearch {
namespace {

namespace json = base::json;

constexpr char kExaTool[] = "web_search_exa";

constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

base::Error ExaError(std::string message) { return base::Error("exa: " + message); }

// The text of every content item of type "text", or nullopt when the
// payload is not a JSON-RPC reply of the expected shape.
struct Envelope {
  bool has_result = false;
  bool is_error = false;
  std::string text;
  bool has_error = false;
  std::string error_message;
};

std::optional<Envelope> DecodeEnvelope(std::string_view payload) {
  auto parsed = json::Parse(payload);
  if (!parsed.has_value() || !parsed->is_object()) return std::nullopt;
  Envelope env;
  const json::Value* result = nullptr;
  if (!json::ReadObject(*parsed, "result", &result)) return std::nullopt;
  if (result != nullptr) {
    env.has_result = true;
    const json::Array* content = nullptr;
    if (!json::ReadArray(*result, "content", &content)) return std::nullopt;
    if (!json::ReadBool(*result, "isError", &env.is_error)) return std::nullopt;
    if (content != nullptr) {
      for (const json::Value& item : *content) {
        if (item.is_null()) continue;
        if (!item.is_object()) return std::nullopt;
        std::string type, text;
        if (!json::ReadString(item, "type", &type) || !json::ReadString(item, "text", &text)) {
          return std::nullopt;
        }
        if (type == "text") env.text += text;
      }
    }
  }
  const json::Value* error = nullptr;
  if (!json::ReadObject(*parsed, "error", &error)) return std::nullopt;
  if (error != nullptr) {
    env.has_error = true;
    int64_t code = 0;
    if (!json::ReadInt(*error, "code", &code) ||
        !json::ReadString(*error, "message", &env.error_message)) {
      return std::nullopt;
    }
  }
  return env;
}

bool DecodeExaJson(std::string_view text, std::vector<Result>* out) {
  auto parsed = json::Parse(text);
  if (!parsed.has_value() || !parsed->is_object()) return false;
  const json::Array* results = nullptr;
  if (!json::ReadArray(*parsed, "results", &results)) return false;
  std::vector<Result> found;
  if (results != nullptr) {
    for (const json::Value& item : *results) {
      if (item.is_null()) continue;
      if (!item.is_object()) return false;
      std::string title, url, body;
      const json::Array* highlights = nullptr;
      if (!json::ReadString(item, "title", &title) || !json::ReadString(item, "url", &url) ||
          !json::ReadString(item, "text", &body) ||
          !json::ReadArray(item, "highlights", &highlights)) {
        return false;
      }
      std::string joined;
      if (highlights != nullptr) {
        for (size_t i = 0; i < highlights->size(); ++i) {
          const json::Value& h = (*highlights)[i];
          if (!h.is_string() && !h.is_null()) return false;
          if (i > 0) joined += " ";
          if (h.is_string()) joined += h.AsString();
        }
      }
      if (url.empty()) continue;
      Result r;
      r.title = std::string(base::text::TrimSpace(title));
      if (r.title.empty()) r.title = HostLabel(url);
      r.url = url;
      r.snippet = base::text::TrimSpace(joined).empty() ? body : joined;
      found.push_back(std::move(r));
    }
  }
  *out = std::move(found);
  return true;
}

// The rest of the first line of `block` that begins with `prefix`.
std::optional<std::string_view> LineValue(std::string_view block, std::string_view prefix) {
  size_t pos = 0;
  while (pos <= block.size()) {
    size_t end = block.find('\n', pos);
    std::string_view line = block.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (line.starts_with(prefix)) return line.substr(prefix.size());
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return std::nullopt;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Where the body starts: after a line "Highlights:" (white space may follow
// on it), else after a line feed followed by "Text: ".
std::optional<size_t> BodyStart(std::string_view block) {
  for (size_t at = block.find("\nHighlights:"); at != std::string_view::npos;
       at = block.find("\nHighlights:", at + 1)) {
    size_t i = at + 12;
    std::optional<size_t> last_feed;
    while (i < block.size() && IsBlank(block[i])) {
      if (block[i] == '\n') last_feed = i;
      ++i;
    }
    if (last_feed) return *last_feed + 1;
  }
  if (size_t at = block.find("\nText: "); at != std::string_view::npos) return at + 7;
  return std::nullopt;
}

std::optional<Result> ParseExaBlock(std::string_view block) {
  Result r;
  if (auto title = LineValue(block, "Title: ")) {
    r.title = std::string(base::text::TrimSpace(*title));
  }
  if (auto url = LineValue(block, "URL: ")) r.url = std::string(base::text::TrimSpace(*url));
  if (r.url.empty()) return std::nullopt;
  if (auto start = BodyStart(block)) {
    std::string_view body = base::text::TrimSpace(block.substr(*start));
    if (body.ends_with("---")) body.remove_suffix(3);
    r.snippet = std::string(base::text::TrimSpace(body));
  }
  if (r.title.empty()) r.title = HostLabel(r.url);
  return r;
}

}  // namespace

std::string DefaultExaEndpoint() { return std::string("https://") + ZK_EXA_MCP_HOST + "/mcp"; }

ExaProvider::ExaProvider(ProviderConfig config)
    : endpoint_(std::move(config.endpoint)), http_(std::move(config.http)) {}

std::unique_ptr<ExaProvider> NewExaProvider(const std::vector<ProviderOption>& options) {
  return std::make_unique<ExaProvider>(NewProviderConfig(options, DefaultExaEndpoint()));
}

std::string ExaQuery(const Query& query, std::chrono::system_clock::time_point now) {
  std::string out = query.text;
  for (const std::string& d : query.domains) {
    out += d.starts_with('-') ? " -site:" + d.substr(1) : " site:" + d;
  }
  if (query.recency.empty()) return out;
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  if (query.recency == "day") {
    out += " past 24 hours";
  } else if (query.recency == "week") {
    out += " past week";
  } else if (query.recency == "month") {
    out += fmt::format(" {} {:04d}", kMonths[local.tm_mon], local.tm_year + 1900);
  } else if (query.recency == "year") {
    out += fmt::format(" {}", local.tm_year + 1900);
  }
  return out;
}

std::string SsePayload(std::string_view body) {
  std::string_view trimmed = base::text::TrimSpace(body);
  if (trimmed.empty() || trimmed.starts_with('{')) return std::string(trimmed);
  std::optional<std::string_view> last;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t end = body.find('\n', pos);
    std::string_view line = body.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("data:")) {
      std::string_view value = base::text::TrimSpace(line.substr(5));
      if (!value.empty() && value != "[DONE]") last = value;
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return std::string(last ? *last : trimmed);
}

base::Result<std::string> ExaText(std::string_view body) {
  std::string payload = SsePayload(body);
  std::optional<Envelope> env = DecodeEnvelope(payload);
  if (!env) return base::Fail(ExaError("unreadable reply: " + SnippetOf(body, 200)));
  if (env->has_error) return base::Fail(ExaError(env->error_message));
  if (env->has_result) {
    if (env->is_error) {
      std::string_view text = base::text::TrimSpace(env->text);
      return base::Fail(ExaError(text.empty() ? "tool reported an error" : std::string(text)));
    }
    return env->text;
  }
  return base::Fail(ExaError("reply carried no result: " + SnippetOf(body, 200)));
}

std::vector<Result> ParseExaResults(std::string_view text) {
  std::string_view trimmed = base::text::TrimSpace(text);
  if (trimmed.starts_with('{') || trimmed.starts_with('[')) {
    std::vector<Result> results;
    if (DecodeExaJson(trimmed, &results)) return results;
  }
  // Blocks begin at every line that starts with "Title: ".
  std::vector<size_t> starts;
  if (text.starts_with("Title: ")) starts.push_back(0);
  for (size_t at = text.find("\nTitle: "); at != std::string_view::npos;
       at = text.find("\nTitle: ", at + 1)) {
    starts.push_back(at + 1);
  }
  std::vector<Result> results;
  for (size_t i = 0; i < starts.size(); ++i) {
    size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    std::string_view block = base::text::TrimSpace(text.substr(starts[i], end - starts[i]));
    if (block.empty()) continue;
    if (auto r = ParseExaBlock(block)) results.push_back(std::move(*r));
  }
  return results;
}

base::Result<std::vector<Result>> ExaProvider::Search(const base::Context& ctx,
                                                      const Query& query) const {
  json::Value body = json::Value::MakeObject({
      {"jsonrpc", "2.0"},
      {"id", 1},
      {"method", "tools/call"},
      {"params", json::Value::MakeObject({
                     {"name", kExaTool},
                     {"arguments", json::Value::MakeObject({{"query", ExaQuery(query)},
                                                            {"numResults", query.num_results}})},
                 })},
  });
  base::http::Request request = base::http::Request::Post(endpoint_ + "?tools=" + kExaTool,
                                                          json::Write(body), "application/json");
  request.headers.Set("Accept", "application/json, text/event-stream");
  request.headers.Set("x-exa-source", "orvane");

  ASSIGN_OR_RETURN(auto stream, http_->Open(ctx, request), "exa");
  ASSIGN_OR_RETURN(auto reply, ReadReply(*stream, kMaxReplyBytes), "exa: read response");
  const int status = stream->status();
  if (status == 429) {
    return base::Fail(RateLimitError{
        "exa", RetryAfter(stream->headers().Get("Retry-After").value_or("")), SnippetOf(reply, 200)}
                          .ToError());
  }
  if (status != 200) {
    return base::Fail(ExaError(fmt::format("HTTP {}: {}", status, SnippetOf(reply, 300))));
  }
  ASSIGN_OR_RETURN(std::string text, ExaText(reply));
  return ParseExaResults(text);
}

}  // namespace engine::websearch
