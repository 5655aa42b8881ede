// The extractor's host side for tests, over a real OpenAI-protocol client
// talking to a loopback server: Complete sends one non-streamed request with
// the system prompt and one user message; CallTool offers exactly one tool
// with the tool choice "required". Also the reply bodies the server sends.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_EXTRACTION_PROVIDER_CLIENT_TEST_UTIL_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_EXTRACTION_PROVIDER_CLIENT_TEST_UTIL_H_

#include <memory>
#include <string>

#include "base/json/writer.h"
#include "base/testing/test_server.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/memory/extraction/memory_agent.h"
#include "engine/provider/openai/openai.h"

namespace desktop::memory::testing {

namespace provider = ::engine::provider;

// Implements only MemoryLLMClient, so an agent given this client has to take the Complete path.
class ProviderClient : public MemoryLLMClient {
 public:
  // The server is used only to form the base URL. The provider adds the rest of the path, which
  // gives the /v1/chat/completions that the tests script.
  explicit ProviderClient(const base::testing::TestServer& server)
      : provider_(provider::ProviderConfig{
            .api_key = "test-key", .model = "test-model", .base_url = server.Url("/v1")}) {}

  // A failed request leaves through ASSIGN_OR_RETURN with the provider's own error, which lets
  // tests check that the agent passes it on.
  base::Result<std::string> Complete(const base::Context& ctx, std::string_view system_prompt,
                                     std::string_view user_prompt) override {
    ASSIGN_OR_RETURN(provider::MessageResponse reply,
                     provider_.CreateMessage(ctx, Request(system_prompt, user_prompt)));
    // Copied into a string because the trimmed view points into `reply`, which ends with this
    // call.
    return std::string(base::text::TrimSpace(reply.content));
  }

 protected:
  // Shared by both clients, so the tool request differs from the plain one only in the tool and
  // the tool choice.
  static provider::MessageRequest Request(std::string_view system_prompt,
                                          std::string_view user_prompt) {
    provider::MessageRequest request;
    request.system_prompt = std::string(system_prompt);
    request.messages.push_back(engine::types::Message{.role = engine::types::kRoleUser,
                                                      .content = std::string(user_prompt)});
    return request;
  }

  provider::openai::OpenAIProvider provider_;
};

// Adds the second interface to the same object. ToolCaller is unrelated to MemoryLLMClient by
// inheritance, so the agent must find it from the object's dynamic type.
class ProviderToolClient : public ProviderClient, public ToolCaller {
 public:
  using ProviderClient::ProviderClient;

  base::Result<std::string> CallTool(const base::Context& ctx, std::string_view system_prompt,
                                     std::string_view user_prompt,
                                     const ToolSchema& tool) override {
    provider::MessageRequest request = Request(system_prompt, user_prompt);
    request.tools.push_back({tool.name, tool.description, tool.input_schema});
    request.tool_choice = provider::kToolChoiceRequired;
    ASSIGN_OR_RETURN(provider::MessageResponse reply, provider_.CreateMessage(ctx, request));
    for (const provider::ToolCall& call : reply.tool_calls) {
      // The first matching call wins and its arguments go back untouched; calls of other tools are
      // skipped.
      if (call.name == tool.name) return call.input;
    }
    // Reached when no call matches: the text may still hold the JSON, and the agent decodes it the
    // same way.
    return std::string(base::text::TrimSpace(reply.content));
  }
};

inline std::shared_ptr<MemoryLLMClient> NewProviderClient(const base::testing::TestServer& server) {
  return std::make_shared<ProviderClient>(server);
}
// Returned under the same type as the plain client, so tests swap the two without changing how the
// agent is built.
inline std::shared_ptr<MemoryLLMClient> NewProviderToolClient(
    const base::testing::TestServer& server) {
  return std::make_shared<ProviderToolClient>(server);
}

// A chat-completions reply whose message calls `tool` with `arguments`.
inline std::string ToolCallReply(std::string_view tool, std::string_view arguments) {
  using base::json::Value;
  // In this protocol "arguments" is a string that contains JSON, not a nested object. It is passed
  // as text and escaped on writing, so tests can also send arguments of the wrong shape.
  Value call = Value::MakeObject(
      {{"id", "call_1"},
       {"type", "function"},
       {"function", Value::MakeObject({{"name", tool}, {"arguments", arguments}})}});
  // The content is null, so whatever the agent decodes can only come from the tool call.
  Value message = Value::MakeObject(
      {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", Value::MakeArray({call})}});
  return base::json::Write(Value::MakeObject(
      {{"id", "chatcmpl-1"},
       {"object", "chat.completion"},
       {"choices", Value::MakeArray({Value::MakeObject(
                       {{"index", 0}, {"message", message}, {"finish_reason", "tool_calls"}})})}}));
}

// A chat-completions reply with a text answer.
inline std::string TextReply(std::string_view text) {
  using base::json::Value;
  // There is no "tool_calls" key, which sends ProviderToolClient to its text fallback.
  Value message = Value::MakeObject({{"role", "assistant"}, {"content", text}});
  return base::json::Write(Value::MakeObject(
      {{"id", "chatcmpl-1"},
       {"object", "chat.completion"},
       {"choices", Value::MakeArray({Value::MakeObject(
                       {{"index", 0}, {"message", message}, {"finish_reason", "stop"}})})}}));
}

}  // namespace desktop::memory::testing

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_EXTRACTION_PROVIDER_CLIENT_TEST_UTIL_H_
