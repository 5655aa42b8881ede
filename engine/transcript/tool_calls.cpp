#include "engine/transcript/tool_calls.h"

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/text/base64.h"

namespace engine::transcript {

namespace json = base::json;

namespace {

// Keys match without regard to ASCII case, as a standard decoder does.
bool KeyIs(std::string_view key, std::string_view want) {
  if (key.size() != want.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}

}  // namespace

base::Result<std::string> EncodeToolCalls(const std::vector<types::ToolCall>& calls) {
  json::Array items;
  items.reserve(calls.size());
  for (const types::ToolCall& call : calls) {
    json::Value input;  // null for an empty input
    if (!call.input.empty()) {
      if (json::IsValid(call.input)) {
        ASSIGN_OR_RETURN(input, json::Value::Raw(call.input));
      } else {
        input = json::Value(call.input);
      }
    }
    items.push_back(json::Value::MakeObject({{"id", json::Value(call.id)},
                                             {"name", json::Value(call.name)},
                                             {"input", std::move(input)}}));
  }
  return json::Write(json::Value(std::move(items)));
}

std::vector<types::ToolCall> DecodeToolCalls(std::string_view text) {
  if (text.empty()) return {};
  auto parsed = json::Parse(text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<types::ToolCall> calls;
  for (const json::Value& item : parsed->AsArray()) {
    // Anything but an array of such objects reads as no calls at all.
    if (!item.is_object()) return {};
    types::ToolCall call;
    for (const auto& [key, field] : item.AsObject()) {
      if (KeyIs(key, "id") || KeyIs(key, "name")) {
        if (field.is_null()) continue;
        if (!field.is_string()) return {};
        (KeyIs(key, "id") ? call.id : call.name) = field.AsString();
      } else if (KeyIs(key, "input")) {
        // Rows of an older writer hold the input as Base64 text in a string.
        if (field.is_string()) {
          if (auto decoded = base::text::DecodeBase64(field.AsString())) {
            call.input = std::move(*decoded);
            continue;
          }
        }
        call.input = json::Write(field);
      }
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

}  // namespace engine::transcript
