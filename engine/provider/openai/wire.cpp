/*
 * Translates between the program's own types and the chat-completions JSON, in both directions.
 * MarshalRequest assembles the request body from BuildMessages, BuildTools and OutputCap, while
 * DecodeResponse and DecodeStreamEvent read whole replies and single stream events. The document
 * decoders share the small readers at the top and are strict: a checked member of the wrong type
 * rejects the whole document. ErrorMessage is lenient and falls back to the raw body.
 */
#include "engine/provider/openai/wire.h"

#include <fmt/core.h>

#include "base/json/reader.h"
#include "base/json/typed_read.h"
#include "base/json/writer.h"
#include "engine/provider/openai/stream_event_reader.h"

namespace engine::provider::openai {
namespace {

using base::json::Array;
using base::json::Member;
using base::json::Object;
using base::json::ReadArray;
using base::json::ReadInt;
using base::json::ReadObject;
using base::json::ReadString;
using base::json::Value;

// Returns true with usage untouched when there is no "usage" member. A false result makes the
// callers reject the whole document, so counts already set before the failure are dropped with it.
bool ReadUsageMember(const Value& root, TokenUsage* usage) {
  const Value* u = nullptr;
  if (!ReadObject(root, "usage", &u)) return false;
  if (u == nullptr) return true;
  return ReadInt(*u, "prompt_tokens", &usage->input_tokens) &&
         ReadInt(*u, "completion_tokens", &usage->output_tokens) &&
         ReadInt(*u, "total_tokens", &usage->total_tokens);
}

// The envelope fields every reply has; read only to check their types.
bool ReadEnvelope(const Value& root) {
  std::string text;
  int64_t created = 0;
  return root.is_null() ||
         (root.is_object() && ReadString(root, "id", &text) && ReadString(root, "object", &text) &&
          ReadInt(root, "created", &created) && ReadString(root, "model", &text));
}

// A call without a "function" member is accepted and leaves both strings as they were, which lets
// a stream fragment carry only an id.
bool ReadFunctionMember(const Value& call, std::string* name, std::string* arguments) {
  const Value* fn = nullptr;
  if (!ReadObject(call, "function", &fn)) return false;
  if (fn == nullptr) return true;
  return ReadString(*fn, "name", name) && ReadString(*fn, "arguments", arguments);
}

base::Error ParseError(std::string_view what) {
  return base::Error(std::string(what), base::ErrorKind::kParse);
}

}  // namespace

// Accepts either a base or the full endpoint: "host/v1" and "host/v1/" both give
// "host/v1/chat/completions", and a URL that already ends that way is returned unchanged. Only one
// trailing slash is removed.
std::string BuildFullURL(std::string_view base_url) {
  constexpr std::string_view kPath = "/chat/completions";
  if (base_url.ends_with(kPath)) return std::string(base_url);
  if (base_url.ends_with('/')) base_url.remove_suffix(1);
  return std::string(base_url) + std::string(kPath);
}

base::http::Headers BuildHeaders(std::string_view api_key, bool stream,
                                 const std::map<std::string, std::string>& static_headers,
                                 const DynamicHeaders& dynamic_headers) {
  base::http::Headers h;
  h.Set("Content-Type", "application/json");
  h.Set("Authorization", "Bearer " + std::string(api_key));
  if (stream) h.Set("Accept", "text/event-stream");
  transport::AddConfiguredHeaders(h, static_headers, dynamic_headers);
  return h;
}

// One schema that Value::Raw refuses fails the whole list, and the error names the tool so the bad
// definition can be found.
base::Result<Array> BuildTools(const std::vector<ToolDefinition>& tools) {
  Array out;
  out.reserve(tools.size());
  for (const ToolDefinition& tool : tools) {
    Value parameters;  // an empty schema is written as null
    if (!tool.input_schema.empty()) {
      auto raw = Value::Raw(tool.input_schema);
      if (!raw) {
        return std::unexpected(base::Error::Wrap(fmt::format("tool {} input schema", tool.name),
                                                 std::move(raw).error()));
      }
      parameters = std::move(*raw);
    }
    Object function;
    function.Set("name", tool.name);
    function.Set("description", tool.description);
    function.Set("parameters", std::move(parameters));
    Object entry;
    entry.Set("type", "function");
    entry.Set("function", Value(std::move(function)));
    out.emplace_back(std::move(entry));
  }
  return out;
}

// Keeps the order of the messages, with the system prompt in front when there is one. For user,
// assistant, tool, assistant, last_user is 0 and the assistants at 1 and 3 keep their reasoning;
// once a new user message arrives at 4, both lose it.
Array BuildMessages(const MessageRequest& request, const ContentTransform& transform) {
  auto content_for = [&](const types::Message& m) -> Value {
    if (transform) return transform(m.role, m.content);
    return Value(m.content);
  };
  // Reasoning is sent back only for assistant messages after the last user
  // message (with no user message, every position counts as after it).
  std::ptrdiff_t last_user = -1;
  for (size_t i = 0; i < request.messages.size(); ++i) {
    if (request.messages[i].role == types::kRoleUser) last_user = static_cast<std::ptrdiff_t>(i);
  }

  Array out;
  out.reserve(request.messages.size() + 1);
  if (!request.system_prompt.empty()) {
    Object system;
    system.Set("role", "system");
    system.Set("content", request.system_prompt);
    out.emplace_back(std::move(system));
  }
  for (size_t i = 0; i < request.messages.size(); ++i) {
    const types::Message& m = request.messages[i];
    Object wire;
    if (m.role == types::kRoleSystem || m.role == types::kRoleUser) {
      wire.Set("role", m.role);
      wire.Set("content", content_for(m));
    } else if (m.role == types::kRoleTool) {
      wire.Set("role", "tool");
      wire.Set("content", content_for(m));
      if (!m.tool_call_id.empty()) wire.Set("tool_call_id", m.tool_call_id);
    } else if (m.role == types::kRoleAssistant) {
      wire.Set("role", "assistant");
      wire.Set("content", content_for(m));
      // The cast keeps the comparison signed: against an unsigned i, a last_user of -1 would turn
      // into a huge number and no message would pass.
      if (static_cast<std::ptrdiff_t>(i) > last_user && !m.reasoning_content.empty()) {
        wire.Set("reasoning_content", m.reasoning_content);
      }
      if (!m.tool_calls.empty()) {
        Array calls;
        for (const types::ToolCall& call : m.tool_calls) {
          Object function;
          function.Set("name", call.name);
          // The arguments go out as a string that holds the JSON text, not as a nested object.
          function.Set("arguments", call.input);
          Object entry;
          entry.Set("id", call.id);
          entry.Set("type", "function");
          entry.Set("function", Value(std::move(function)));
          calls.emplace_back(std::move(entry));
        }
        wire.Set("tool_calls", Value(std::move(calls)));
      }
    } else {
      // A message with any other role is left out of the request without an error.
      continue;
    }
    out.emplace_back(std::move(wire));
  }
  return out;
}

// The request's own cap wins, then the configured default, then kDefaultOutputCap; zero and
// negative values count as unset. So (0, 4096) gives 4096 and (-1, 0) gives the constant.
int64_t OutputCap(int64_t request_max_tokens, int64_t default_max_tokens) {
  if (request_max_tokens > 0) return request_max_tokens;
  if (default_max_tokens > 0) return default_max_tokens;
  return kDefaultOutputCap;
}

// Fails when BuildTools rejects a schema, before any text is written. Optional members are left
// out of the body rather than sent empty, and tool_choice goes out only together with tools.
base::Result<std::string> MarshalRequest(const WireOptions& options, const MessageRequest& request,
                                         bool stream) {
  Object body;
  body.Set("model", options.model);
  body.Set("messages", Value(BuildMessages(request, options.content_transform)));
  ASSIGN_OR_RETURN(Array tools, BuildTools(request.tools));
  const bool has_tools = !tools.empty();
  if (has_tools) body.Set("tools", Value(std::move(tools)));
  if (has_tools && request.tool_choice == kToolChoiceRequired) {
    body.Set("tool_choice", kToolChoiceRequired);
  }
  // Zero means unset here and leaves the member out.
  if (request.temperature != 0) body.Set("temperature", request.temperature);
  body.Set("max_tokens", OutputCap(request.max_tokens, options.default_max_tokens));
  if (stream) {
    body.Set("stream", true);
    if (!options.no_stream_usage) {
      body.Set("stream_options", Value::MakeObject({{"include_usage", true}}));
    }
  }
  return base::json::Write(Value(std::move(body)), base::json::kCompact);
}

// Flattens the forms content can take into one string. Each text part is followed by a newline,
// the last one too, so parts "a" and "b" give "a\nb\n"; parts without a text string are skipped.
// Other values, such as a number or an object, are returned as their JSON text.
std::string ContentText(const Value* content) {
  if (content == nullptr || content->is_null()) return "";
  if (content->is_string()) return content->AsString();
  if (content->is_array()) {
    std::string out;
    for (const Value& part : content->AsArray()) {
      const Value* text = part.is_object() ? Member(part, "text") : nullptr;
      if (text != nullptr && text->is_string()) {
        out += text->AsString();
        out += '\n';
      }
    }
    return out;
  }
  return base::json::Write(*content, base::json::kCompactUnescaped);
}

// Gathers each choice into its own MessageResponse, keeps the first and adds the reply-wide usage
// to it at the end. Errors are returned without a partial result.
base::Result<MessageResponse> DecodeResponse(std::string_view body) {
  auto parsed = base::json::Parse(body);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  const Value& root = *parsed;
  if (!ReadEnvelope(root)) return std::unexpected(ParseError("unexpected response shape"));
  MessageResponse out;
  if (!ReadUsageMember(root, &out.usage))
    return std::unexpected(ParseError("unexpected usage shape"));
  const Array* choices = nullptr;
  if (!ReadArray(root, "choices", &choices)) {
    return std::unexpected(ParseError("unexpected choices shape"));
  }
  // Every choice must decode, though only the first one counts.
  std::optional<MessageResponse> first;
  for (size_t i = 0; choices != nullptr && i < choices->size(); ++i) {
    const Value& choice = (*choices)[i];
    if (!choice.is_null() && !choice.is_object()) {
      return std::unexpected(ParseError("unexpected choice shape"));
    }
    MessageResponse converted;
    int64_t index = 0;
    const Value* message = nullptr;
    std::string role, tool_call_id, name;
    const Array* calls = nullptr;
    bool ok = ReadInt(choice, "index", &index) &&
              ReadString(choice, "finish_reason", &converted.finish_reason) &&
              ReadObject(choice, "message", &message);
    if (ok && message != nullptr) {
      ok = ReadString(*message, "role", &role) &&
           ReadString(*message, "reasoning_content", &converted.reasoning_content) &&
           ReadString(*message, "tool_call_id", &tool_call_id) &&
           ReadString(*message, "name", &name) && ReadArray(*message, "tool_calls", &calls);
      // Read with Member and not ReadString, because content may be a list of parts or another
      // value, and ContentText handles each form.
      converted.content = ContentText(Member(*message, "content"));
      for (size_t j = 0; ok && calls != nullptr && j < calls->size(); ++j) {
        const Value& call = (*calls)[j];
        if (!call.is_null() && !call.is_object()) {
          ok = false;
          break;
        }
        ToolCall tc;
        std::string type;
        ok = ReadString(call, "id", &tc.id) && ReadString(call, "type", &type) &&
             ReadFunctionMember(call, &tc.name, &tc.input);
        converted.tool_calls.push_back(std::move(tc));
      }
    }
    if (!ok) return std::unexpected(ParseError("unexpected choice shape"));
    if (!first) first = std::move(converted);
  }
  // A reply without choices is not a decoding error: the caller gets an empty response with its
  // usage and kFinishError as the reason.
  if (!first) {
    out.finish_reason = kFinishError;
    return out;
  }
  first->usage = out.usage;
  return std::move(*first);
}

// The readable form needs a non-empty message. {"error":{"message":"bad","type":"t","code":"c"}}
// gives "OpenAI API error: bad (type: t, code: c)"; a body that is not JSON or has no message
// gives the status and the body as received.
std::string ErrorMessage(int status, std::string_view body) {
  auto parsed = base::json::Parse(body);
  if (parsed && (parsed->is_object() || parsed->is_null())) {
    const Value* error = nullptr;
    std::string message, type, code;
    if (ReadObject(*parsed, "error", &error) &&
        (error == nullptr ||
         (ReadString(*error, "message", &message) && ReadString(*error, "type", &type) &&
          ReadString(*error, "code", &code))) &&
        !message.empty()) {
      return fmt::format("OpenAI API error: {} (type: {}, code: {})", message, type, code);
    }
  }
  return fmt::format("OpenAI API returned status {}: {}", status, body);
}

// Parses a full document only when the direct reader returns false, so a false from that reader
// alone does not reject the payload.
bool DecodeStreamEvent(std::string_view payload, StreamEvent* event) {
  return ReadStreamEventDirect(payload, event) || DecodeStreamEventDocument(payload, event);
}

// Builds the result in a local and moves it to *event only when the whole payload has passed, so a
// rejected payload does not change *event here.
bool DecodeStreamEventDocument(std::string_view payload, StreamEvent* event) {
  auto parsed = base::json::Parse(payload);
  if (!parsed) return false;
  const Value& root = *parsed;
  if (!ReadEnvelope(root)) return false;
  StreamEvent out;
  if (!ReadUsageMember(root, &out.usage)) return false;
  const Array* choices = nullptr;
  if (!ReadArray(root, "choices", &choices)) return false;
  for (size_t i = 0; choices != nullptr && i < choices->size(); ++i) {
    const Value& choice = (*choices)[i];
    if (!choice.is_null() && !choice.is_object()) return false;
    int64_t index = 0;
    std::string finish;
    const Value* delta = nullptr;
    if (!ReadInt(choice, "index", &index) || !ReadString(choice, "finish_reason", &finish) ||
        !ReadObject(choice, "delta", &delta)) {
      return false;
    }
    std::string role, content, reasoning;
    std::vector<ToolCallDelta> calls;
    if (delta != nullptr) {
      const Array* raw_calls = nullptr;
      if (!ReadString(*delta, "role", &role) || !ReadString(*delta, "content", &content) ||
          !ReadString(*delta, "reasoning_content", &reasoning) ||
          !ReadArray(*delta, "tool_calls", &raw_calls)) {
        return false;
      }
      for (size_t j = 0; raw_calls != nullptr && j < raw_calls->size(); ++j) {
        const Value& call = (*raw_calls)[j];
        if (!call.is_null() && !call.is_object()) return false;
        ToolCallDelta d;
        std::string type;
        if (!ReadInt(call, "index", &d.index) || !ReadString(call, "id", &d.id) ||
            !ReadString(call, "type", &type) || !ReadFunctionMember(call, &d.name, &d.arguments)) {
          return false;
        }
        calls.push_back(std::move(d));
      }
    }
    // Later choices are only checked for shape. An empty or missing choices list leaves has_choice
    // as it was, which is how StreamParser tells a usage-only event.
    if (i == 0) {
      out.has_choice = true;
      out.content = std::move(content);
      out.reasoning_content = std::move(reasoning);
      out.tool_calls = std::move(calls);
      out.finish_reason = std::move(finish);
    }
  }
  *event = std::move(out);
  return true;
}

}  // namespace engine::provider::openai
