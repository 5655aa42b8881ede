/*
 * Translates between Config and the text of the settings file. One table ties each key to a Config
 * member, and both directions walk through it: Encode asks FieldValue for each entry in table
 * order, while Decode looks up each key it meets and hands the value to Assign. Keys the table
 * does not know are kept in other_keys and written back after the known ones, so a read followed
 * by a write does not lose them.
 */
#include "clients/agent/desktop/internal/config/codec.h"

#include <fmt/core.h>

#include <array>
#include <type_traits>
#include <variant>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/text/ascii.h"

namespace desktop::config::internal {
namespace {

using base::json::Type;
using base::json::Value;

using StringMap = std::map<std::string, std::string>;
using Strings = std::vector<std::string>;

// When a field appears in the file. FieldValue consults this only for strings and plain booleans;
// for lists, maps and optional booleans the member's type already decides.
enum class Written { kAlways, kNonEmpty, kPresent, kTrue };

// Ties a key to a Config member. The variant lists the member types Assign and FieldValue can
// handle; both treat the last one, the string map, as their else branch, so a new type needs a
// branch of its own in each.
struct ConfigField {
  std::string_view key;
  std::variant<std::string Config::*, bool Config::*, std::optional<bool> Config::*,
               Strings Config::*, StringMap Config::*>
      member;
  Written written;
};

// The file's keys in the order they are written.
const std::array<ConfigField, 33> kFields = {{
    {"server_url", &Config::server_url, Written::kAlways},
    {"auth_token", &Config::auth_token, Written::kAlways},
    {"username", &Config::username, Written::kAlways},
    {"email", &Config::email, Written::kAlways},
    {"is_admin", &Config::is_admin, Written::kAlways},
    {"mcp_server_url", &Config::mcp_server_url, Written::kAlways},
    {"mcp_token", &Config::mcp_token, Written::kAlways},
    {"mcp_auto", &Config::mcp_auto, Written::kAlways},
    {"embedding_provider", &Config::embedding_provider, Written::kAlways},
    {"embedding_api_key", &Config::embedding_api_key, Written::kAlways},
    {"embedding_model", &Config::embedding_model, Written::kAlways},
    {"embedding_base_url", &Config::embedding_base_url, Written::kAlways},
    {"image_provider", &Config::image_provider, Written::kAlways},
    {"image_api_key", &Config::image_api_key, Written::kAlways},
    {"image_model", &Config::image_model, Written::kAlways},
    {"image_base_url", &Config::image_base_url, Written::kAlways},
    {"tts_provider", &Config::tts_provider, Written::kAlways},
    {"tts_api_key", &Config::tts_api_key, Written::kAlways},
    {"tts_model", &Config::tts_model, Written::kAlways},
    {"tts_base_url", &Config::tts_base_url, Written::kAlways},
    {"working_directory", &Config::working_directory, Written::kNonEmpty},
    {"custom_rules", &Config::custom_rules, Written::kNonEmpty},
    {"lang", &Config::lang, Written::kNonEmpty},
    {"disabled_tools", &Config::disabled_tools, Written::kNonEmpty},
    {"disabled_skills", &Config::disabled_skills, Written::kNonEmpty},
    {"secret_key", &Config::secret_key, Written::kNonEmpty},
    {"nudge_enabled", &Config::nudge_enabled, Written::kPresent},
    {"nudge_session_id", &Config::nudge_session_id, Written::kNonEmpty},
    {"nudge_accepted", &Config::nudge_accepted, Written::kNonEmpty},
    {"nudge_accepted_order", &Config::nudge_accepted_order, Written::kNonEmpty},
    {"nudge_last_id", &Config::nudge_last_id, Written::kNonEmpty},
    {"nudge_seen_id", &Config::nudge_seen_id, Written::kNonEmpty},
    {"close_hint_shown", &Config::close_hint_shown, Written::kTrue},
}};

// Null means the key is not a known setting. Decode uses that to keep the key aside, Encode to
// decide whether it may be written back.
const ConfigField* FindConfigField(std::string_view key) {
  for (const ConfigField& f : kFields) {
    if (f.key == key) return &f;
  }
  // A second pass, so an exact match anywhere in the table wins over one that differs only in
  // ASCII case; "Lang" still finds lang.
  for (const ConfigField& f : kFields) {
    if (base::text::EqualFoldAscii(f.key, key)) return &f;
  }
  return nullptr;
}

std::string_view TypeName(Type type) {
  switch (type) {
    case Type::kNull:
      return "null";
    case Type::kBool:
      return "boolean";
    case Type::kNumber:
      return "number";
    case Type::kString:
      return "string";
    case Type::kArray:
      return "array";
    case Type::kObject:
      return "object";
    case Type::kRaw:
      return "raw JSON";
  }
  // Reached only when the value is none of the enumerators above.
  return "value";
}

// The value passed may be a single element rather than the whole setting. A number under lang
// gives "cannot read lang as a string from a JSON number".
base::Error TypeError(std::string_view key, std::string_view want, const Value& got) {
  return base::Error(
      fmt::format("cannot read {} as {} from a JSON {}", key, want, TypeName(got.type())),
      base::ErrorKind::kParse);
}

// Checks the JSON type against the member's type and stores the value, without converting between
// types: the string "true" is refused for a boolean. The visitor is compiled once per member type,
// and the constexpr branches choose the check.
base::Status Assign(Config& config, const ConfigField& field, const Value& value) {
  return std::visit(
      [&](auto member) -> base::Status {
        using T = std::remove_reference_t<decltype(config.*member)>;
        T& target = config.*member;
        // For an optional boolean, null is a value of its own meaning not set, so it must be
        // handled before the general null rule below.
        if constexpr (std::is_same_v<T, std::optional<bool>>) {
          if (value.is_null()) {
            target.reset();
            return base::Ok();
          }
        }
        if (value.is_null()) return base::Ok();  // a null leaves the setting as it was
        if constexpr (std::is_same_v<T, std::string>) {
          if (!value.is_string()) return base::Fail(TypeError(field.key, "a string", value));
          target = value.AsString();
        } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::optional<bool>>) {
          if (!value.is_bool()) return base::Fail(TypeError(field.key, "a boolean", value));
          target = value.AsBool();
        } else if constexpr (std::is_same_v<T, Strings>) {
          if (!value.is_array()) return base::Fail(TypeError(field.key, "a list", value));
          Strings items;
          for (const Value& item : value.AsArray()) {
            if (item.is_null()) {
              // A null element becomes an empty string, so the items after it keep their
              // positions.
              items.emplace_back();
              continue;
            }
            if (!item.is_string())
              return base::Fail(TypeError(field.key, "a list of strings", item));
            items.push_back(item.AsString());
          }
          // Replaces the list only once each item has passed, so a bad item leaves the earlier
          // list as it was.
          target = std::move(items);
        } else {
          if (!value.is_object()) return base::Fail(TypeError(field.key, "an object", value));
          // Entries are merged into the map one at a time, unlike a list, which is replaced. A bad
          // entry therefore leaves those before it in place, but Decode then returns the error and
          // drops the whole Config.
          for (const auto& [key, item] : value.AsObject()) {
            if (item.is_null()) {
              // The lookup itself adds the key with an empty string when it is absent; text
              // already stored under it stays.
              target[key];
              continue;
            }
            if (!item.is_string()) return base::Fail(TypeError(field.key, "strings", item));
            target[key] = item.AsString();
          }
        }
        return base::Ok();
      },
      field.member);
}

// The field's JSON value, or nothing when it is left out of the file.
std::optional<Value> FieldValue(const Config& config, const ConfigField& field) {
  return std::visit(
      [&](auto member) -> std::optional<Value> {
        const auto& v = config.*member;
        using T = std::remove_cvref_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          // An empty string is left out only under kNonEmpty; a kAlways field such as server_url
          // is written as "".
          if (field.written == Written::kNonEmpty && v.empty()) return std::nullopt;
          return Value(v);
        } else if constexpr (std::is_same_v<T, bool>) {
          // False is left out under kTrue and reads back as a missing key, so the member then
          // keeps its default.
          if (field.written == Written::kTrue && !v) return std::nullopt;
          return Value(v);
        } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
          // A stored false is still written; only an unset value is omitted, which keeps the three
          // states distinct across a write and a read.
          if (!v.has_value()) return std::nullopt;
          return Value(*v);
        } else if constexpr (std::is_same_v<T, Strings>) {
          if (v.empty()) return std::nullopt;
          base::json::Array items(v.begin(), v.end());
          return Value(std::move(items));
        } else {
          if (v.empty()) return std::nullopt;
          base::json::Object object;  // std::map iterates in byte order of the keys
          for (const auto& [key, item] : v) object.Set(key, Value(item));
          return Value(std::move(object));
        }
      },
      field.member);
}

}  // namespace

// Known fields come first in table order, then the other keys, so the same Config gives the same
// layout each time.
std::string Encode(const Config& config) {
  base::json::Object root;
  for (const ConfigField& field : kFields) {
    if (std::optional<Value> value = FieldValue(config, field))
      root.Set(std::string(field.key), *value);
  }
  for (const auto& [key, value] : config.other_keys) {
    // An entry whose name matches a known setting, even in another case, is dropped here.
    // Otherwise "LANG" among the other keys would sit beside lang and compete with it on the next
    // read.
    if (FindConfigField(key) == nullptr) root.Set(key, value);
  }
  return base::json::Write(Value(std::move(root)), base::json::kIndented);
}

// Starts from a default Config, so a key missing from the text keeps its default. The first value
// of the wrong type fails the whole read; no partly filled Config is returned.
base::Result<Config> Decode(std::string_view text) {
  ASSIGN_OR_RETURN(Value root, base::json::Parse(text));
  Config config;
  // A bare null counts as no settings and gives the defaults, as an empty object does.
  if (root.is_null()) return config;
  if (!root.is_object()) {
    return base::Fail(fmt::format("cannot read the settings from a JSON {}", TypeName(root.type())),
                      base::ErrorKind::kParse);
  }
  // Two spellings of one key, such as lang and LANG, reach the same member, and the one visited
  // later overwrites the earlier string.
  for (auto& [key, value] : root.AsObject()) {
    if (const ConfigField* field = FindConfigField(key)) {
      RETURN_IF_ERROR(Assign(config, *field, value));
    } else {
      config.other_keys.Set(key, std::move(value));
    }
  }
  return config;
}

// Goes through the full Decode, so an empty result has several causes: text that does not parse,
// any known setting of the wrong type, or no stored key. With {"lang": 5, "secret_key": "k"} the
// number makes Decode fail and the result is empty.
std::string StoredSecret(std::string_view text) {
  base::Result<Config> stored = Decode(text);
  if (!stored) return {};
  return stored->secret_key;
}

}  // namespace desktop::config::internal
