#include "clients/agent/desktop/internal/auth/envelope.h"

#include <fmt/core.h>

#include "base/json/typed_read.h"
#include "clients/agent/desktop/internal/platformapi/envelope.h"

namespace desktop::auth::internal {
namespace {

using base::json::Value;

constexpr platformapi::EnvelopeTexts kTexts{
    .not_object = "cannot read the reply from a JSON value that is not an object",
    .code = "cannot read code as an integer",
    .message = "cannot read message as a string",
};

base::Error TypeError(std::string_view key, std::string_view want) {
  return base::Error(fmt::format("cannot read {} as {}", key, want), base::ErrorKind::kParse);
}

base::Status ReadString(const Value& object, std::string_view key, std::string& out) {
  if (!base::json::ReadString(object, key, &out)) return base::Fail(TypeError(key, "a string"));
  return base::Ok();
}

base::Status ReadBool(const Value& object, std::string_view key, bool& out) {
  if (!base::json::ReadBool(object, key, &out)) return base::Fail(TypeError(key, "a boolean"));
  return base::Ok();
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
  ASSIGN_OR_RETURN(platformapi::Envelope raw, platformapi::DecodeEnvelope(body, kTexts));
  ASSIGN_OR_RETURN(std::optional<Value> data, platformapi::ParseData(raw));
  return Envelope{raw.code, std::move(raw.message), std::move(data)};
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
  const base::json::Array* roles = nullptr;
  if (!base::json::ReadArray(object, "roles", &roles)) {
    return base::Fail(TypeError("roles", "a list"));
  }
  if (roles == nullptr) return profile;
  for (const Value& role : *roles) {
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
