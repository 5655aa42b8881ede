#include "clients/agent/desktop/pkg/types/message.h"

#include <fmt/core.h>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/text/base64.h"

namespace desktop::types {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

base::Error TypeError(std::string_view key, std::string_view want) {
  return base::Error(fmt::format("cannot unmarshal field {}: not a {}", key, want),
                     base::ErrorKind::kParse);
}

// The member for `key`: an exact match first, else one that differs only in
// ASCII letter case.
const Value* Member(const Object& object, std::string_view key) {
  if (const Value* v = object.Find(key)) return v;
  return object.FindFold(key);
}

base::Status ReadString(const Object& object, std::string_view key, std::string& out) {
  const Value* v = Member(object, key);
  if (v == nullptr || v->is_null()) return base::Ok();
  if (!v->is_string()) return base::Fail(TypeError(key, "string"));
  out = v->AsString();
  return base::Ok();
}

base::Result<const Object*> AsObject(const Value& value, std::string_view what) {
  if (!value.is_object()) {
    return base::Fail(base::Error(fmt::format("cannot unmarshal {}: not an object", what),
                                  base::ErrorKind::kParse));
  }
  return &value.AsObject();
}

}  // namespace

Value ToJson(const ToolCall& call) {
  Object object;
  object.Set("id", call.id);
  object.Set("name", call.name);
  object.Set("input", call.input.empty() ? Value() : Value(base::text::EncodeBase64(call.input)));
  return Value(std::move(object));
}

Value ToJson(const Message& message) {
  Object object;
  object.Set("role", message.role);
  object.Set("content", message.content);
  if (!message.reasoning_content.empty()) {
    object.Set("reasoning_content", message.reasoning_content);
  }
  if (!message.tool_calls.empty()) {
    Array calls;
    calls.reserve(message.tool_calls.size());
    for (const ToolCall& call : message.tool_calls) calls.push_back(ToJson(call));
    object.Set("tool_calls", Value(std::move(calls)));
  }
  if (!message.tool_call_id.empty()) object.Set("tool_call_id", message.tool_call_id);
  if (!message.created_at.empty()) object.Set("created_at", message.created_at);
  return Value(std::move(object));
}

Value ToJson(const std::vector<Message>& messages) {
  Array items;
  items.reserve(messages.size());
  for (const Message& m : messages) items.push_back(ToJson(m));
  return Value(std::move(items));
}

base::Result<ToolCall> ToolCallFromJson(const Value& value) {
  ToolCall call;
  if (value.is_null()) return call;
  ASSIGN_OR_RETURN(const Object* object, AsObject(value, "tool call"));
  RETURN_IF_ERROR(ReadString(*object, "id", call.id));
  RETURN_IF_ERROR(ReadString(*object, "name", call.name));
  std::string encoded;
  RETURN_IF_ERROR(ReadString(*object, "input", encoded));
  if (!encoded.empty()) {
    ASSIGN_OR_RETURN(auto decoded, base::text::DecodeBase64(encoded), "tool call input");
    call.input = std::move(decoded);
  }
  return call;
}

base::Result<Message> MessageFromJson(const Value& value) {
  Message message;
  if (value.is_null()) return message;
  ASSIGN_OR_RETURN(const Object* object, AsObject(value, "message"));
  RETURN_IF_ERROR(ReadString(*object, "role", message.role));
  RETURN_IF_ERROR(ReadString(*object, "content", message.content));
  RETURN_IF_ERROR(ReadString(*object, "reasoning_content", message.reasoning_content));
  if (const Value* calls = Member(*object, "tool_calls"); calls != nullptr && !calls->is_null()) {
    if (!calls->is_array()) return base::Fail(TypeError("tool_calls", "list"));
    for (const Value& item : calls->AsArray()) {
      ASSIGN_OR_RETURN(ToolCall call, ToolCallFromJson(item));
      message.tool_calls.push_back(std::move(call));
    }
  }
  RETURN_IF_ERROR(ReadString(*object, "tool_call_id", message.tool_call_id));
  RETURN_IF_ERROR(ReadString(*object, "created_at", message.created_at));
  return message;
}

base::Result<std::vector<Message>> MessagesFromJson(const Value& value) {
  std::vector<Message> messages;
  if (value.is_null()) return messages;
  if (!value.is_array()) {
    return base::Fail(
        base::Error("cannot unmarshal messages: not a list", base::ErrorKind::kParse));
  }
  messages.reserve(value.AsArray().size());
  for (const Value& item : value.AsArray()) {
    ASSIGN_OR_RETURN(Message m, MessageFromJson(item));
    messages.push_back(std::move(m));
  }
  return messages;
}

std::string Marshal(const Message& message) { return base::json::Write(ToJson(message)); }

std::string Marshal(const std::vector<Message>& messages) {
  return base::json::Write(ToJson(messages));
}

base::Result<Message> UnmarshalMessage(std::string_view json) {
  ASSIGN_OR_RETURN(Value value, base::json::Parse(json));
  return MessageFromJson(value);
}

base::Result<std::vector<Message>> UnmarshalMessages(std::string_view json) {
  ASSIGN_OR_RETURN(Value value, base::json::Parse(json));
  return MessagesFromJson(value);
}

}  // namespace desktop::types
