// The model-client contract: requests, responses, stream chunks and the
// Provider interface that the OpenAI and Anthropic clients implement.
//
// A stream is an unbuffered channel of StreamChunk: the producer task sends
// each delta on a chunk of its own, ends with one chunk that has `done` set
// (with the finish reason, or with `error` on a failure) and then closes the
// channel. A consumer that stops early keeps draining until the channel
// closes, so the producer can end.
#ifndef ENGINE_PROVIDER_PROVIDER_H_
#define ENGINE_PROVIDER_PROVIDER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/sync/channel.h"
#include "engine/types/types.h"

namespace base::json {
class Value;
}

namespace engine::provider {

// What a protocol factory builds a client from.
struct ProviderConfig {
  std::string api_key;
  std::string model;
  std::string base_url;
  int64_t max_tokens = 0;  // output cap when a request names none (OpenAI client only)
  double temperature = 0;  // carried, used by neither client
  int64_t timeout = 0;     // carried, used by neither client
  std::map<std::string, std::string> headers;
  // Called for every request; pairs with a non-empty name and value are sent too.
  std::function<std::map<std::string, std::string>()> dynamic_headers;
  // Turns a message's text into the value of its "content" field (OpenAI client only).
  std::function<base::json::Value(const std::string& role, const std::string& content)>
      content_transform;
  bool no_stream_usage = false;  // do not ask for usage in streamed replies
};

// A tool offered to the model.
struct ToolDefinition {
  std::string name;
  std::string description;
  std::string input_schema;  // raw JSON
};

// "" leaves the choice to the service, "auto" lets the model decide,
// "required" obliges it to call a tool.
using ToolChoiceOption = std::string;
inline constexpr char kToolChoiceAuto[] = "auto";
inline constexpr char kToolChoiceRequired[] = "required";

struct MessageRequest {
  std::vector<types::Message> messages;  // oldest first
  std::vector<ToolDefinition> tools;
  std::string system_prompt;
  int64_t max_tokens = 0;  // 0 or less: the client's default
  double temperature = 0;
  ToolChoiceOption tool_choice;
};

// A tool call as the provider layer carries it; `input` holds JSON text.
struct ToolCall {
  std::string id;
  std::string name;
  std::string input;
  bool operator==(const ToolCall&) const = default;
};

struct TokenUsage {
  int64_t input_tokens = 0;
  int64_t output_tokens = 0;
  int64_t total_tokens = 0;
  bool operator==(const TokenUsage&) const = default;
};

// Finish reasons shared by both protocols; other texts pass through.
inline constexpr char kFinishStop[] = "stop";
inline constexpr char kFinishToolCalls[] = "tool_calls";
inline constexpr char kFinishLength[] = "length";
inline constexpr char kFinishError[] = "error";

struct MessageResponse {
  std::string content;
  std::string reasoning_content;
  std::vector<ToolCall> tool_calls;
  TokenUsage usage;
  std::string finish_reason;
};

// One event of a streamed reply.
struct StreamChunk {
  std::string content;
  std::string reasoning_content;
  // A call in progress (is_partial, for display only) or finished (complete
  // JSON input). A partial call's input holds only the argument text that
  // arrived with this chunk: the text so far is the concatenation of the
  // call's partial inputs, so long arguments stream in linear time.
  std::optional<ToolCall> tool_call;
  bool is_partial = false;
  std::string finish_reason;
  TokenUsage usage;  // a usage report when total_tokens > 0
  std::optional<base::Error> error;
  bool done = false;
};

using ChunkChannel = base::Channel<StreamChunk>;
// How far a reply's reader may run ahead of its consumer. A burst of deltas
// is queued and taken in one wake-up of the consumer instead of a hand-over
// per delta; the bound keeps a stalled consumer from holding a whole reply.
inline constexpr size_t kStreamBufferChunks = 256;
using ChunkStream = std::shared_ptr<ChunkChannel>;

class Provider {
 public:
  virtual ~Provider() = default;
  // One request answered whole.
  virtual base::Result<MessageResponse> CreateMessage(const base::Context& ctx,
                                                      const MessageRequest& request) = 0;
  // One request answered as a stream. An error here means the request was not
  // started; later failures arrive as an error chunk.
  virtual base::Result<ChunkStream> CreateMessageStream(const base::Context& ctx,
                                                        const MessageRequest& request) = 0;
  virtual std::string GetModel() const = 0;
  // "openai" or "anthropic".
  virtual std::string GetProviderName() const = 0;
  virtual bool SupportsTools() const = 0;
};

using ProviderFactory =
    std::function<base::Result<std::shared_ptr<Provider>>(const ProviderConfig& config)>;

}  // namespace engine::provider

#endif  // ENGINE_PROVIDER_PROVIDER_H_
