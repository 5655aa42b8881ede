/*
 * Converts the engine's messages to request JSON, and reply and event JSON back to engine values.
 * On the way out, MarshalRequest runs ConvertMessages first and then sets the body's members in
 * the order they are written. On the way in, DecodeResponse and DecodeStreamEventDocument parse a
 * whole document and share the same small readers, which return false for a member of the wrong
 * type; the caller turns that into one parse error and drops what was read so far.
 * DecodeStreamEvent tries the direct reader before it falls back on the document. No state is kept
 * between calls.
 */
#include "engine/provider/anthropic/wire.h"

#include <fmt/core.h>

#include "base/json/reader.h"
#include "base/json/typed_read.h"
#include "base/json/writer.h"
#include "base/text/trim.h"
#include "engine/provider/anthropic/stream_event_reader.h"
#include "engine/provider/toolargs/toolargs.h"

namespace engine::provider::anthropic {
namespace {

using base::json::Array;
using base::json::Member;
using base::json::Object;
using base::json::ReadArray;
using base::json::ReadInt;
using base::json::ReadObject;
using base::json::ReadString;
using base::json::Value;

// "input" is taken as JSON text whatever its type; null counts as absent.
// The block's "content" is not read: server-side blocks carry structured
// content there, which must not fail the whole reply.
bool ReadBlock(const Value& v, Block* block) {
  // A null block is accepted and leaves `block` as it was. Its type is then empty, which matches
  // no branch in DecodeResponse, so it adds nothing to the reply.
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  // These two are read only to check their types; the values are dropped, as Block has no place
  // for them.
  std::string signature, tool_use_id;
  if (!ReadString(v, "type", &block->type) || !ReadString(v, "text", &block->text) ||
      !ReadString(v, "thinking", &block->thinking) || !ReadString(v, "signature", &signature) ||
      !ReadString(v, "id", &block->id) || !ReadString(v, "name", &block->name) ||
      !ReadString(v, "tool_use_id", &tool_use_id)) {
    return false;
  }
  // The cache mark gets the same treatment: its shape is checked and its value is not kept.
  const Value* cache = nullptr;
  std::string cache_type;
  if (!ReadObject(v, "cache_control", &cache)) return false;
  if (cache != nullptr && !ReadString(*cache, "type", &cache_type)) return false;
  if (const Value* input = Member(v, "input"); input != nullptr && !input->is_null()) {
    // The value is written back as compact text, so {"a": [1, 2]} is stored as {"a":[1,2]}. Any
    // JSON type is kept here; DecodeResponse later narrows it to an object through
    // NormalizeToolInput.
    block->input = base::json::Write(*input, base::json::kCompactUnescaped);
  }
  return true;
}

// An absent array succeeds and leaves `out` untouched. On a bad block the earlier ones have
// already been appended, so a caller must discard `out` when this returns false.
bool ReadBlocks(const Value& object, std::string_view key, std::vector<Block>* out) {
  const Array* items = nullptr;
  if (!ReadArray(object, key, &items)) return false;
  if (items == nullptr) return true;
  for (const Value& item : *items) {
    Block block;
    if (!ReadBlock(item, &block)) return false;
    out->push_back(std::move(block));
  }
  return true;
}

// A missing count keeps its default of 0, and other usage members, such as cache counts, are
// ignored.
bool ReadUsage(const Value& v, StreamEvent::Usage* usage) {
  return ReadInt(v, "input_tokens", &usage->input_tokens) &&
         ReadInt(v, "output_tokens", &usage->output_tokens);
}

bool ReadApiError(const Value& v, StreamEvent::ApiError* error) {
  return ReadString(v, "type", &error->type) && ReadString(v, "message", &error->message);
}

base::Error ParseError(std::string_view what) {
  return base::Error(std::string(what), base::ErrorKind::kParse);
}

// Blank means empty or whitespace only; the text itself is not changed, so callers can still send
// it untrimmed.
bool IsBlank(std::string_view s) { return base::text::TrimSpace(s).empty(); }

// Members are written in the order they are set, and a test compares the exact bytes, so the order
// of the calls matters here and in the functions below.
Value TextBlock(const std::string& text) {
  Object block;
  block.Set("type", "text");
  block.Set("text", text);
  return Value(std::move(block));
}

Value Message(const char* role, Array blocks) {
  Object message;
  message.Set("role", role);
  message.Set("content", Value(std::move(blocks)));
  return Value(std::move(message));
}

// Members are read whatever the event's type is, so the caller must look at `type` to know which
// ones have meaning. On false, `event` may be partly filled and must be dropped.
bool ReadEventMembers(const Value& root, StreamEvent* event) {
  if (!ReadString(root, "type", &event->type) || !ReadInt(root, "index", &event->index)) {
    return false;
  }

  const Value* message = nullptr;
  if (!ReadObject(root, "message", &message)) return false;
  if (message != nullptr) {
    // `text` is scratch space that each read overwrites, and `blocks` is dropped too: they are
    // read for the type check, and only the usage goes on to the event.
    std::string text;
    std::vector<Block> blocks;
    const Value* usage = nullptr;
    StreamEvent::Usage counts;
    if (!ReadString(*message, "id", &text) || !ReadString(*message, "type", &text) ||
        !ReadString(*message, "role", &text) || !ReadString(*message, "model", &text) ||
        !ReadBlocks(*message, "content", &blocks) || !ReadObject(*message, "usage", &usage) ||
        (usage != nullptr && !ReadUsage(*usage, &counts))) {
      return false;
    }
    // Set even when the message has no usage, with both counts 0, so its presence means that
    // "message" was there and not that counts were sent.
    event->message_usage = counts;
  }

  // The raw member is fetched instead of using ReadObject, so that ReadBlock does the type check;
  // null is treated as absent, and no content_block is set.
  if (const Value* block = Member(root, "content_block"); block != nullptr && !block->is_null()) {
    Block b;
    if (!ReadBlock(*block, &b)) return false;
    event->content_block = std::move(b);
  }

  const Value* delta = nullptr;
  if (!ReadObject(root, "delta", &delta)) return false;
  if (delta != nullptr) {
    // One struct serves every kind of delta: a text delta fills `text`, a tool input delta fills
    // `partial_json`, and the closing message delta fills `stop_reason`.
    StreamEvent::Delta d;
    if (!ReadString(*delta, "type", &d.type) || !ReadString(*delta, "text", &d.text) ||
        !ReadString(*delta, "thinking", &d.thinking) ||
        !ReadString(*delta, "signature", &d.signature) ||
        !ReadString(*delta, "partial_json", &d.partial_json) ||
        !ReadString(*delta, "stop_reason", &d.stop_reason)) {
      return false;
    }
    event->delta = std::move(d);
  }

  // This is the usage at the top level of the event, kept apart from `message_usage`, so a reader
  // can tell the opening counts from the later ones.
  const Value* usage = nullptr;
  if (!ReadObject(root, "usage", &usage)) return false;
  if (usage != nullptr) {
    StreamEvent::Usage u;
    if (!ReadUsage(*usage, &u)) return false;
    event->usage = u;
  }

  const Value* error = nullptr;
  if (!ReadObject(root, "error", &error)) return false;
  if (error != nullptr) {
    StreamEvent::ApiError e;
    if (!ReadApiError(*error, &e)) return false;
    event->error = std::move(e);
  }
  return true;
}

}  // namespace

std::string BuildAnthropicURL(std::string_view base_url) {
  if (base_url.ends_with("/v1/messages")) return std::string(base_url);
  if (base_url.ends_with('/')) base_url.remove_suffix(1);
  if (base_url.ends_with("/v1")) return std::string(base_url) + "/messages";
  return std::string(base_url) + "/v1/messages";
}

base::http::Headers BuildHeaders(std::string_view api_key, std::string_view version,
                                 const std::map<std::string, std::string>& static_headers,
                                 const DynamicHeaders& dynamic_headers) {
  base::http::Headers h;
  // The fixed headers must be set before the configured ones, because a later entry of the same
  // name replaces an earlier one. A configuration can therefore override even the API key or the
  // version.
  h.Set("Content-Type", "application/json");
  h.Set("x-api-key", api_key);
  h.Set("anthropic-version", version);
  transport::AddConfiguredHeaders(h, static_headers, dynamic_headers);
  return h;
}

std::string NormalizeToolInput(std::string_view input) {
  std::string_view t = base::text::TrimSpace(input);
  // The first character is tested because arrays, strings and numbers are valid JSON too but are
  // not objects; the validity check then rejects text that was cut off. Spacing inside the object
  // is kept.
  if (!t.empty() && t.front() == '{' && toolargs::IsValidJSON(t)) return std::string(t);
  return "{}";
}

// Tool results are held back in `pending` so that a run of them ends up in a single user message.
// A message with a role other than the four handled below is dropped and does not flush.
ConvertedMessages ConvertMessages(const std::vector<types::Message>& messages) {
  ConvertedMessages out;
  Array pending;  // tool results waiting for the next user or assistant turn
  auto flush = [&] {
    // Without this check, each user or assistant turn would add a user message with no content
    // blocks.
    if (pending.empty()) return;
    out.messages.push_back(Message("user", std::move(pending)));
    // A moved-from array has no state to rely on; clearing it makes it ready to collect the next
    // run.
    pending.clear();
  };
  for (const types::Message& m : messages) {
    if (m.role == types::kRoleTool) {
      Object block;
      block.Set("type", "tool_result");
      block.Set("tool_use_id", m.tool_call_id);
      // Only blank content is replaced by the placeholder; "  text  " is sent with its spaces.
      block.Set("content", IsBlank(m.content) ? std::string(kEmptyToolResult) : m.content);
      pending.emplace_back(std::move(block));
    } else if (m.role == types::kRoleUser) {
      // Flushing comes before the user's text, so the results stay directly after the assistant
      // turn whose calls they answer. A blank user message still flushes.
      flush();
      if (!IsBlank(m.content)) out.messages.push_back(Message("user", {TextBlock(m.content)}));
    } else if (m.role == types::kRoleSystem) {
      // No flush here: system text leaves the message list, so it does not split a run of tool
      // results.
      if (!m.content.empty()) out.system.push_back(TextBlock(m.content));
    } else if (m.role == types::kRoleAssistant) {
      flush();
      Array blocks;
      if (!m.content.empty()) blocks.push_back(TextBlock(m.content));
      for (const types::ToolCall& call : m.tool_calls) {
        Object block;
        block.Set("type", "tool_use");
        block.Set("id", call.id);
        block.Set("name", call.name);
        // A normalised input is always one JSON object.
        block.Set("input", Value::Raw(NormalizeToolInput(call.input)).value());
        blocks.emplace_back(std::move(block));
      }
      // Keeps the content from being empty when a turn has neither text nor calls, as with a turn
      // that held only reasoning.
      if (blocks.empty()) blocks.push_back(TextBlock(kNoContent));
      out.messages.push_back(Message("assistant", std::move(blocks)));
    }
  }
  // Results at the end of the history have no later turn to flush them and would otherwise be
  // lost.
  flush();
  return out;
}

// No value tells MarshalRequest to leave the key out, which is what happens for "none" or an empty
// choice.
std::optional<Value> MapToolChoice(std::string_view choice) {
  const char* type = nullptr;
  if (choice == kToolChoiceAuto) type = "auto";
  if (choice == kToolChoiceRequired) type = "any";
  if (type == nullptr) return std::nullopt;
  return Value::MakeObject({{"type", type}});
}

std::string MapStopReason(std::string_view stop_reason) {
  // The empty case covers a reply that carries no stop reason.
  if (stop_reason.empty() || stop_reason == "end_turn" || stop_reason == "stop_sequence") {
    return kFinishStop;
  }
  if (stop_reason == "tool_use") return kFinishToolCalls;
  if (stop_reason == "max_tokens") return kFinishLength;
  return std::string(stop_reason);
}

base::Result<std::string> MarshalRequest(std::string_view model, const MessageRequest& request,
                                         bool stream) {
  ConvertedMessages converted = ConvertMessages(request.messages);
  Array system;
  // The prompt goes ahead of the system messages from the history, so with a prompt and two memos
  // the cache mark below lands on the second memo.
  if (!request.system_prompt.empty()) system.push_back(TextBlock(request.system_prompt));
  for (Value& block : converted.system) system.push_back(std::move(block));
  if (!system.empty()) {
    // Caching the whole system prefix: the mark goes on its last block.
    system.back().AsObject().Set("cache_control", Value::MakeObject({{"type", "ephemeral"}}));
  }

  Object body;
  body.Set("model", std::string(model));
  // Zero and negative caps count as unset and give 4096.
  body.Set("max_tokens", request.max_tokens >= 1 ? request.max_tokens : kDefaultOutputCap);
  body.Set("temperature", request.temperature);
  if (!system.empty()) body.Set("system", Value(std::move(system)));
  body.Set("messages", Value(std::move(converted.messages)));
  if (!request.tools.empty()) {
    Array tools;
    for (const ToolDefinition& tool : request.tools) {
      // A tool without a schema is described as an object with no properties, so the
      // "input_schema" key is written for every tool.
      Value schema = Value::MakeObject({{"type", "object"}, {"properties", Value::MakeObject()}});
      if (!tool.input_schema.empty()) {
        // The first schema that is not JSON ends the call, and the tool's name in the error tells
        // which one it was.
        ASSIGN_OR_RETURN(auto raw, Value::Raw(tool.input_schema),
                         fmt::format("tool {} input schema", tool.name));
        schema = std::move(raw);
      }
      Object entry;
      entry.Set("name", tool.name);
      entry.Set("description", tool.description);
      entry.Set("input_schema", std::move(schema));
      tools.emplace_back(std::move(entry));
    }
    body.Set("tools", Value(std::move(tools)));
    // Inside the tools branch on purpose of the format: a choice is written only together with
    // tools.
    if (auto choice = MapToolChoice(request.tool_choice))
      body.Set("tool_choice", std::move(*choice));
  }
  body.Set("stream", stream);
  return base::json::Write(Value(std::move(body)), base::json::kCompact);
}

base::Result<MessageResponse> DecodeResponse(std::string_view body) {
  auto parsed = base::json::Parse(body);
  if (!parsed) return base::Fail(std::move(parsed).error());
  const Value& root = *parsed;
  // A JSON null gets past this check; arrays, strings and other values that are not objects fail
  // here.
  if (!root.is_null() && !root.is_object()) return base::Fail(ParseError("reply is not an object"));

  std::string id, type, role, model, stop_reason;
  std::vector<Block> blocks;
  StreamEvent::Usage usage;
  const Value* usage_value = nullptr;
  if (!ReadString(root, "id", &id) || !ReadString(root, "type", &type) ||
      !ReadString(root, "role", &role) || !ReadString(root, "model", &model) ||
      !ReadBlocks(root, "content", &blocks) || !ReadString(root, "stop_reason", &stop_reason) ||
      !ReadObject(root, "usage", &usage_value) ||
      (usage_value != nullptr && !ReadUsage(*usage_value, &usage))) {
    return base::Fail(ParseError("reply has a member of the wrong type"));
  }

  MessageResponse response;
  response.finish_reason = MapStopReason(stop_reason);
  // The third count is the total, computed here: 12 input and 7 output tokens give 19.
  response.usage = {usage.input_tokens, usage.output_tokens,
                    usage.input_tokens + usage.output_tokens};
  // Blocks are taken in reply order. Text pieces are joined with nothing between them, thinking
  // pieces with a line break, and blocks of other types are skipped.
  for (Block& block : blocks) {
    if (block.type == "text") {
      response.content += block.text;
    } else if (block.type == "thinking") {
      // Skipped before the separator is added, so "first", "" and "second" give "first\nsecond"
      // with no blank line.
      if (block.thinking.empty()) continue;
      if (!response.reasoning_content.empty()) response.reasoning_content += "\n";
      response.reasoning_content += block.thinking;
    } else if (block.type == "tool_use") {
      response.tool_calls.push_back(
          {std::move(block.id), std::move(block.name), NormalizeToolInput(block.input)});
    }
  }
  return response;
}

std::string StatusMessage(int status, std::string_view body) {
  // A body that does not parse is not an error here; it is reported as plain text by the last
  // line.
  auto parsed = base::json::Parse(body);
  if (parsed && parsed->is_object()) {
    std::string type;
    const Value* error = nullptr;
    StreamEvent::ApiError api_error;
    // Every condition must hold, including a non-empty message. If one member has the wrong type,
    // the text falls back to the status and the whole body, so no detail is lost.
    if (ReadString(*parsed, "type", &type) && ReadObject(*parsed, "error", &error) &&
        error != nullptr && ReadApiError(*error, &api_error) && !api_error.message.empty()) {
      return fmt::format("Anthropic API error: {} (type: {})", api_error.message, api_error.type);
    }
  }
  return fmt::format("Anthropic API returned status {}: {}", status, body);
}

base::Result<StreamEvent> DecodeStreamEvent(std::string_view data) {
  // An empty result from the direct reader is not a failure: the document path then decodes the
  // data or produces the error.
  if (std::optional<StreamEvent> direct = ReadStreamEventDirect(data)) return std::move(*direct);
  return DecodeStreamEventDocument(data);
}

base::Result<StreamEvent> DecodeStreamEventDocument(std::string_view data) {
  auto parsed = base::json::Parse(data);
  if (!parsed) return base::Fail(std::move(parsed).error());
  StreamEvent result;
  // A JSON null gives a default event: empty type, index 0 and no optional members.
  if (parsed->is_null()) return result;
  if (!parsed->is_object()) return base::Fail(ParseError("event is not an object"));
  if (!ReadEventMembers(*parsed, &result)) {
    return base::Fail(ParseError("event has a member of the wrong type"));
  }
  return result;
}

}  // namespace engine::provider::anthropic
