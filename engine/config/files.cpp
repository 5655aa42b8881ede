#include "engine/config/files.h"

#include <fmt/core.h>

#include "base/json/reader.h"
#include "base/json/value.h"
#include "base/json/writer.h"

namespace engine::config {
namespace {

using base::json::Object;
using base::json::Type;
using base::json::Value;

// Indented and HTML-escaped with a final line feed, members in the order the
// records are built: the maps are std::map, so their keys come out sorted.
constexpr base::json::WriteOptions kFileFormat{
    .sort_keys = false, .escape_html = true, .indent = 2, .trailing_newline = true};

base::Error TypeError(std::string_view where, std::string_view want) {
  return base::Error(fmt::format("{}: want {}", where, want), base::ErrorKind::kParse);
}

const Value* Member(const Value& object, std::string_view key) {
  if (const Value* v = object.Find(key)) return v;
  return object.AsObject().FindFold(key);
}

// Reads a string member into `out`; absent or null leaves it unchanged.
base::Status ReadString(const Value& object, std::string_view key, std::string* out) {
  const Value* v = Member(object, key);
  if (v == nullptr || v->is_null()) return base::Ok();
  if (!v->is_string()) return base::Fail(TypeError(key, "a string"));
  *out = v->AsString();
  return base::Ok();
}

base::Status ReadBool(const Value& object, std::string_view key, bool* out) {
  const Value* v = Member(object, key);
  if (v == nullptr || v->is_null()) return base::Ok();
  if (!v->is_bool()) return base::Fail(TypeError(key, "true or false"));
  *out = v->AsBool();
  return base::Ok();
}

base::Status ReadInt(const Value& object, std::string_view key, int64_t* out) {
  const Value* v = Member(object, key);
  if (v == nullptr || v->is_null()) return base::Ok();
  std::optional<int64_t> n = v->GetInt64();
  if (!n) return base::Fail(TypeError(key, "an integer"));
  *out = *n;
  return base::Ok();
}

// The parsed root, which must be an object or null (nullptr then).
base::Result<const Value*> Root(const base::Result<Value>& parsed) {
  if (!parsed) return base::Fail(parsed.error());
  if (parsed->is_null()) return nullptr;
  if (!parsed->is_object()) return base::Fail(TypeError("top level", "an object"));
  return &*parsed;
}

base::Result<CustomModel> DecodeModel(const Value& v, size_t index) {
  CustomModel m;
  if (v.is_null()) return m;
  std::string where = fmt::format("models[{}]", index);
  if (!v.is_object()) return base::Fail(TypeError(where, "an object"));
  RETURN_IF_ERROR(ReadString(v, "id", &m.id));
  RETURN_IF_ERROR(ReadBool(v, "reasoning", &m.reasoning));
  RETURN_IF_ERROR(ReadInt(v, "contextWindow", &m.context_window));
  return m;
}

base::Result<CustomProvider> DecodeProvider(const Value& v, const std::string& id) {
  CustomProvider p;
  if (v.is_null()) return p;
  if (!v.is_object()) return base::Fail(TypeError(fmt::format("provider {}", id), "an object"));
  RETURN_IF_ERROR(ReadString(v, "baseUrl", &p.base_url));
  RETURN_IF_ERROR(ReadString(v, "api", &p.api));
  RETURN_IF_ERROR(ReadString(v, "apiKey", &p.api_key));
  const Value* models = Member(v, "models");
  if (models == nullptr || models->is_null()) return p;
  if (!models->is_array()) return base::Fail(TypeError("models", "a list"));
  p.models.emplace();
  for (size_t i = 0; i < models->AsArray().size(); ++i) {
    ASSIGN_OR_RETURN(CustomModel m, DecodeModel(models->AsArray()[i], i));
    p.models->push_back(std::move(m));
  }
  return p;
}

}  // namespace

std::string EncodeSettings(const Settings& settings) {
  Object root;
  root.Set("defaultProvider", settings.default_provider);
  root.Set("defaultModel", settings.default_model);
  return base::json::Write(Value(std::move(root)), kFileFormat);
}

std::string EncodeAuth(const Auth& auth) {
  Object root;
  for (const auto& [id, entry] : auth) {
    Object e;
    e.Set("type", entry.type);
    e.Set("key", entry.key);
    root.Set(id, Value(std::move(e)));
  }
  return base::json::Write(Value(std::move(root)), kFileFormat);
}

std::string EncodeModels(const CustomProviders& providers) {
  Object map;
  for (const auto& [id, p] : providers) {
    Object entry;
    entry.Set("baseUrl", p.base_url);
    entry.Set("api", p.api);
    if (!p.api_key.empty()) entry.Set("apiKey", p.api_key);
    Value models;  // null when absent
    if (p.models) {
      base::json::Array list;
      for (const CustomModel& m : *p.models) {
        Object model;
        model.Set("id", m.id);
        if (m.reasoning) model.Set("reasoning", true);
        if (m.context_window != 0) model.Set("contextWindow", m.context_window);
        list.emplace_back(std::move(model));
      }
      models = Value(std::move(list));
    }
    entry.Set("models", std::move(models));
    map.Set(id, Value(std::move(entry)));
  }
  Object root;
  root.Set("providers", Value(std::move(map)));
  return base::json::Write(Value(std::move(root)), kFileFormat);
}

base::Result<Settings> DecodeSettings(std::string_view text) {
  auto parsed = base::json::Parse(text);
  ASSIGN_OR_RETURN(const Value* root, Root(parsed));
  Settings s;
  if (root == nullptr) return s;
  RETURN_IF_ERROR(ReadString(*root, "defaultProvider", &s.default_provider));
  RETURN_IF_ERROR(ReadString(*root, "defaultModel", &s.default_model));
  return s;
}

base::Result<Auth> DecodeAuth(std::string_view text) {
  auto parsed = base::json::Parse(text);
  ASSIGN_OR_RETURN(const Value* root, Root(parsed));
  Auth auth;
  if (root == nullptr) return auth;
  for (const auto& [id, v] : root->AsObject()) {
    AuthEntry e;
    if (!v.is_null()) {
      if (!v.is_object()) return base::Fail(TypeError(fmt::format("entry {}", id), "an object"));
      RETURN_IF_ERROR(ReadString(v, "type", &e.type));
      RETURN_IF_ERROR(ReadString(v, "key", &e.key));
    }
    auth[id] = std::move(e);
  }
  return auth;
}

base::Result<CustomProviders> DecodeModels(std::string_view text) {
  auto parsed = base::json::Parse(text);
  ASSIGN_OR_RETURN(const Value* root, Root(parsed));
  CustomProviders providers;
  if (root == nullptr) return providers;
  const Value* map = Member(*root, "providers");
  if (map == nullptr || map->is_null()) return providers;
  if (!map->is_object()) return base::Fail(TypeError("providers", "an object"));
  for (const auto& [id, v] : map->AsObject()) {
    ASSIGN_OR_RETURN(CustomProvider p, DecodeProvider(v, id));
    providers[id] = std::move(p);
  }
  return providers;
}

}  // namespace engine::config
