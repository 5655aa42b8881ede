#include "clients/agent/desktop/internal/knowledge/openai_embedder.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/json/cursor.h"
#include "base/json/reader.h"
#include "base/json/typed_read.h"
#include "base/json/writer.h"
#include "clients/agent/desktop/internal/knowledge/byte_estimate.h"
#include "clients/agent/desktop/internal/knowledge/embed_batches.h"
#include "clients/agent/desktop/internal/knowledge/kb_log.h"

namespace desktop::knowledge {
namespace {

using base::json::Value;

constexpr int kAttempts = 3;
constexpr int64_t kDefaultInputTokenBudget = 30000;
// A reply of 100 vectors of 4096 numbers is about 10 MB of JSON.
constexpr int64_t kMaxReplyBytes = 64 << 20;

// Marks a failure of the HTTP exchange itself (no reply to read).
struct TransportFailure {};

base::http::ClientOptions HttpOptions(std::chrono::milliseconds timeout) {
  base::http::ClientOptions o;
  o.total_timeout = timeout;
  if (timeout > std::chrono::milliseconds(0))
    o.connect_timeout = std::min(o.connect_timeout, timeout);
  o.proxy = base::http::ProxyMode::kEnvironment;
  o.max_body_bytes = kMaxReplyBytes;
  return o;
}

const char* TypeName(const Value& v) {
  switch (v.type()) {
    case base::json::Type::kNull:
      return "null";
    case base::json::Type::kBool:
      return "bool";
    case base::json::Type::kNumber:
      return "number";
    case base::json::Type::kString:
      return "string";
    case base::json::Type::kArray:
      return "array";
    default:
      return "object";
  }
}

base::Error TypeError(const Value& got, std::string_view field, std::string_view want) {
  return base::Error(fmt::format("json: cannot unmarshal {} into embeddings response field {} of "
                                 "type {}",
                                 TypeName(got), field, want),
                     base::ErrorKind::kParse);
}

struct Item {
  Vector embedding;
  int64_t index = 0;
};

struct Reply {
  std::vector<Item> data;
  bool has_error = false;
  std::string error_message;
};

// Reads the fields the client uses, as strictly as a typed decoder: a field
// of the wrong type fails, unknown fields are ignored, null is absent.
base::Result<Reply> DecodeReply(std::string_view body) {
  ASSIGN_OR_RETURN(Value root, base::json::Parse(body));
  if (!root.is_object()) return base::Fail(TypeError(root, "(root)", "object"));
  Reply reply;
  if (const Value* data = base::json::Member(root, "data"); data != nullptr && !data->is_null()) {
    if (!data->is_array()) return base::Fail(TypeError(*data, "data", "array"));
    for (const Value& entry : data->AsArray()) {
      Item item;
      if (entry.is_null()) {
        reply.data.push_back(std::move(item));
        continue;
      }
      if (!entry.is_object()) return base::Fail(TypeError(entry, "data", "object"));
      if (const Value* e = base::json::Member(entry, "embedding"); e != nullptr && !e->is_null()) {
        if (!e->is_array()) return base::Fail(TypeError(*e, "data.embedding", "array"));
        item.embedding.reserve(e->AsArray().size());
        for (const Value& component : e->AsArray()) {
          if (component.is_null()) {
            item.embedding.push_back(0.0f);
            continue;
          }
          if (!component.is_number()) {
            return base::Fail(TypeError(component, "data.embedding", "float64"));
          }
          std::optional<float> f = component.GetFloat();
          if (!f) return base::Fail(TypeError(component, "data.embedding", "float32"));
          item.embedding.push_back(*f);
        }
      }
      if (const Value* i = base::json::Member(entry, "index"); i != nullptr && !i->is_null()) {
        std::optional<int64_t> index = i->GetInt64();
        if (!index) return base::Fail(TypeError(*i, "data.index", "int"));
        item.index = *index;
      }
      reply.data.push_back(std::move(item));
    }
  }
  if (const Value* error = base::json::Member(root, "error");
      error != nullptr && !error->is_null()) {
    if (!error->is_object()) return base::Fail(TypeError(*error, "error", "object"));
    if (!base::json::ReadString(*error, "message", &reply.error_message)) {
      return base::Fail(
          TypeError(*base::json::Member(*error, "message"), "error.message", "string"));
    }
    reply.has_error = true;
  }
  return reply;
}

// Reads the usual reply straight from its text, without building a
// document: the tree of a reply of 100 vectors of 1536 numbers is some
// 150,000 values, held at once for every request in flight. False on
// anything the tree decoder must judge (a field of the wrong type, a
// repeated or differently cased key, text that is not JSON): DecodeReply
// then decides, with its own errors. What this reads, DecodeReply reads the
// same.
bool DecodeReplyDirect(std::string_view body, Reply* out) {
  using base::json::Cursor;
  static constexpr std::string_view kRoot[] = {"data", "error"};
  static constexpr std::string_view kItem[] = {"embedding", "index"};
  static constexpr std::string_view kError[] = {"message"};
  Cursor c(body);
  if (c.Peek() != Cursor::Kind::kObject) return false;
  Reply reply;
  const auto read_embedding = [&c](Vector* embedding) {
    if (c.Peek() != Cursor::Kind::kArray || !c.BeginArray()) return false;
    while (c.NextElement()) {
      float component = 0.0f;
      if (!c.SkipNull() && !c.ReadFloat(&component)) return false;
      embedding->push_back(component);
    }
    return c.ok();
  };
  const auto read_data = [&] {
    if (c.Peek() != Cursor::Kind::kArray || !c.BeginArray()) return false;
    // Every vector is as long as the first, as a rule.
    size_t width = 0;
    while (c.NextElement()) {
      Item item;
      item.embedding.reserve(width);
      if (!c.SkipNull()) {
        if (c.Peek() != Cursor::Kind::kObject) return false;
        const bool read = c.ReadMembers(kItem, [&](size_t i) {
          return i == 0 ? read_embedding(&item.embedding) : c.ReadInt64(&item.index);
        });
        if (!read) return false;
      }
      if (width == 0) width = item.embedding.size();
      reply.data.push_back(std::move(item));
    }
    return c.ok();
  };
  const bool read = c.ReadMembers(kRoot, [&](size_t i) {
    if (i == 0) return read_data();
    if (c.Peek() != Cursor::Kind::kObject) return false;
    reply.has_error = true;
    return c.ReadMembers(kError, [&](size_t) {
      return c.Peek() == Cursor::Kind::kString && c.ReadString(&reply.error_message);
    });
  });
  if (!read || !c.Finish()) return false;
  *out = std::move(reply);
  return true;
}

}  // namespace

std::string EmbeddingsUrl(std::string_view base_url) {
  std::string url(base_url);
  if (!url.ends_with("/v1") && url.find("/v1/") == std::string::npos) url += "/v1";
  return url + "/embeddings";
}

bool IsRetryableEmbedError(const base::Error& error) {
  if (error.Find<TransportFailure>() != nullptr) return true;
  const std::string& text = error.message();
  for (std::string_view marker :
       {"429", "500", "502", "503", "504", "timeout", "Temporary", "connection refused"}) {
    if (text.find(marker) != std::string::npos) return true;
  }
  return false;
}

OpenAIEmbedder::OpenAIEmbedder(OpenAIEmbedderConfig config)
    : config_(std::move(config)),
      http_(std::make_shared<base::http::Client>(HttpOptions(config_.timeout))) {}

int64_t OpenAIEmbedder::MaxInputTokens() const {
  return config_.input_token_budget > 0 ? config_.input_token_budget : kDefaultInputTokenBudget;
}

void OpenAIEmbedder::Log(std::string_view line) const {
  if (config_.log) {
    config_.log(line);
  } else {
    KBLogLine(line);
  }
}

base::Result<std::vector<Vector>> OpenAIEmbedder::Embed(const base::Context& ctx,
                                                        const std::vector<std::string>& texts) {
  std::vector<Vector> out;
  if (texts.empty()) return out;
  if (config_.max_batch < 1) {
    return base::Fail(
        fmt::format("embedder batch size must be at least 1, got {}", config_.max_batch),
        base::ErrorKind::kInvalidArgument);
  }
  out.reserve(texts.size());
  const TokenFunc estimate = EstimateTokens;
  for (size_t start = 0; start < texts.size();) {
    size_t end = NextBatchEnd(texts, start, config_.max_batch, MaxInputTokens(), estimate);
    ASSIGN_OR_RETURN(
        std::vector<Vector> vectors,
        EmbedWithRetry(ctx, std::span<const std::string>(texts).subspan(start, end - start)),
        fmt::format("embed batch {}-{}", start, end));
    for (Vector& v : vectors) out.push_back(std::move(v));
    start = end;
  }
  return out;
}

base::Result<std::vector<Vector>> OpenAIEmbedder::EmbedWithRetry(
    const base::Context& ctx, std::span<const std::string> batch) const {
  for (int attempt = 1;; ++attempt) {
    base::Result<std::vector<Vector>> vectors = EmbedBatch(ctx, batch);
    if (vectors || attempt == kAttempts || !IsRetryableEmbedError(vectors.error())) {
      return vectors;
    }
    Log(fmt::format("embed batch 0-{} attempt {} failed (retryable): {}", batch.size(), attempt,
                    vectors.error().message()));
    size_t slot = static_cast<size_t>(attempt - 1);
    std::chrono::milliseconds delay = slot < config_.retry_delays.size()
                                          ? config_.retry_delays[slot]
                                          : std::chrono::milliseconds(1000 << slot);
    if (ctx.WaitFor(delay)) RETURN_IF_ERROR(ctx.Check());
  }
}

base::Result<std::vector<Vector>> OpenAIEmbedder::EmbedBatch(
    const base::Context& ctx, std::span<const std::string> batch) const {
  // A line break in the key would start a header of its own.
  if (config_.api_key.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return base::Fail("invalid header field value for \"Authorization\"",
                      base::ErrorKind::kInvalidArgument);
  }
  base::json::Array input;
  input.reserve(batch.size());
  for (const std::string& text : batch) input.emplace_back(text);
  Value body = Value::MakeObject({{"input", Value(std::move(input))}, {"model", config_.model}});

  base::http::Request request =
      base::http::Request::Post(EmbeddingsUrl(config_.base_url),
                                base::json::Write(body, base::json::kCompact), "application/json");
  request.headers.Set("Authorization", "Bearer " + config_.api_key);

  base::Result<base::http::Response> response = http_->Do(ctx, request);
  if (!response) {
    base::Error cause = std::move(response).error();
    // A URL that cannot be requested or an oversized reply stays so.
    if (cause.kind() == base::ErrorKind::kInvalidArgument ||
        cause.kind() == base::ErrorKind::kTooLarge) {
      return base::Fail(std::move(cause));
    }
    std::string text = cause.message();
    base::ErrorKind kind = cause.kind();
    return base::Fail(base::Error::WithCause(std::move(text), std::move(cause), kind)
                          .WithDetail(TransportFailure{}));
  }
  if (response->status != 200) {
    return base::Fail(fmt::format("embeddings API {}: {}", response->status, response->body));
  }
  return DecodeEmbeddingsReply(response->body, batch.size());
}

base::Result<std::vector<Vector>> DecodeEmbeddingsReply(std::string_view body, size_t texts) {
  Reply reply;
  if (!DecodeReplyDirect(body, &reply)) {
    ASSIGN_OR_RETURN(reply, DecodeReply(body));
  }
  if (reply.has_error) return base::Fail("embeddings API error: " + reply.error_message);

  std::vector<Vector> vectors(texts);
  for (Item& item : reply.data) {
    if (item.index < 0 || item.index >= static_cast<int64_t>(texts)) {
      return base::Fail(
          fmt::format("embeddings API returned index {} for {} texts", item.index, texts),
          base::ErrorKind::kParse);
    }
    // A later item naming the same position wins.
    vectors[static_cast<size_t>(item.index)] = std::move(item.embedding);
  }
  return vectors;
}

}  // namespace desktop::knowledge
