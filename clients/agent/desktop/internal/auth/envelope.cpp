#include "clients/agent/desktop/internal/auth/envelope.h"

#include <fmt/core.h>

#include "base/json/reader.h"

namespace desktop::auth::internal {
namespace {

using base::json::Value;

base::Error TypeError(std::string_view key, std::string_view want) {
  return base::Error(fmt::format("cannot read {} as {}", key, want), base::ErrorKind::kParse);
}

// Object member by exact key, else without regard to ASCII case.
const Value* Member(const Value& object, std::string_view key) {
  return object.AsObject().FindFold(key);
}

base::Status ReadString(const Value& object, std::string_view key, std::string& out) {
  const Value* v = Member(object, key);
  if (v == nullptr || v->is_null()) return base::Ok();
  if (!v->is_string()) return base::Fail(TypeError(key, "a string"));
  out = v->AsString();
  return base::Ok();
}

base::Status ReadBool(const Value& object, std::string_view key, bool& out) {
  const Value* v = Member(object, key);
  if (v == nullptr || v->is_null()) return base::Ok();
  if (!v->is_bool()) return base::Fail(TypeError(key, "a boolean"));
  out = v->AsBool();
  return base::Ok();
}

base::Result<Value> ParseObjectOrNull(std::string_view text, std::string_view what) {
  ASSIGN_OR_RETURN(Value v, base::json::Parse(text));
  if (!v.is_null() && !v.is_object()) {
    return base::Fail(fmt::format("cannot read {} from a JSON value that is not an object", what),
                      base::ErrorKind::kParse);
  }
  return v;
}

base::Result<Value> DataObject(const std::optional<Value>& data, std::string_view what) {
  if (!data) return base::Fail("unexpected end of JSON input", base::ErrorKind::kParse);
  if (!data->is_null() && !data->is_object()) {
    return base::Fail(fmt::format("cannot read {} from a JSON value that is not an object", what),
                      base::ErrorKind::kParse);
  }
  return *data;
}

}  // namespace

base::Result<Envelope> DecodeEnvelope(std::string_view body) {
  ASSIGN_OR_RETURN(Value root, ParseObjectOrNull(body, "the reply"));
  Envelope envelope;
  if (root.is_null()) return envelope;
  if (const Value* code = Member(root, "code"); code != nullptr && !code->is_null()) {
    std::optional<int64_t> n = code->GetInt64();
    if (!n) return base::Fail(TypeError("code", "an integer"));
    envelope.code = *n;
  }
  RETURN_IF_ERROR(ReadString(root, "message", envelope.message));
  if (const Value* data = Member(root, "data")) envelope.data = *data;
  return envelope;
}

base::Result<LoginResult> DecodeLoginResult(const std::optional<Value>& data) {
  ASSIGN_OR_RETURN(Value object, DataObject(data, "the sign-in result"));
  LoginResult result;
  if (object.is_null()) return result;
  RETURN_IF_ERROR(ReadString(object, "token", result.token));
  RETURN_IF_ERROR(ReadString(object, "expiresAt", result.expires_at));
  RETURN_IF_ERROR(ReadString(object, "username", result.username));
  RETURN_IF_ERROR(ReadString(object, "email", result.email));
  RETURN_IF_ERROR(ReadBool(object, "isAdmin", result.is_admin));
  return result;
}

base::Result<Profile> DecodeProfile(const std::optional<Value>& data) {
  ASSIGN_OR_RETURN(Value object, DataObject(data, "the profile"));
  Profile profile;
  if (object.is_null()) return profile;
  RETURN_IF_ERROR(ReadString(object, "username", profile.username));
  RETURN_IF_ERROR(ReadString(object, "email", profile.email));
  const Value* roles = Member(object, "roles");
  if (roles == nullptr || roles->is_null()) return profile;
  if (!roles->is_array()) return base::Fail(TypeError("roles", "a list"));
  for (const Value& role : roles->AsArray()) {
    RoleSlug slug;
    if (!role.is_null()) {
      if (!role.is_object()) return base::Fail(TypeError("roles", "a list of objects"));
      RETURN_IF_ERROR(ReadString(role, "slug", slug.slug));
    }
    profile.roles.push_back(std::move(slug));
  }
  return profile;
}

}  // namespace desktop::auth::internal
