#include "clients/agent/desktop/internal/tools/platform/account_tools.h"

#include "clients/agent/desktop/internal/tools/decode_input.h"
#include "clients/agent/desktop/internal/tools/platform/account_args.h"
#include "clients/agent/desktop/internal/tools/platform/record_reply.h"
#include "clients/agent/desktop/internal/tools/platform/tool_args.h"
#include "clients/agent/desktop/internal/tools/platform/tool_json.h"
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/field_lists.h"

namespace desktop::tools {
namespace {

using base::json::Value;

constexpr const char* kTextFields[] = {"realname", "nickname", "engname", "mobile"};

base::Result<std::string> RunUserGet(const base::Context& ctx, const QuestionClient& client,
                                     std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  const std::vector<std::string>& user_fields = tooldesc::UserFields();
  ASSIGN_OR_RETURN(std::vector<std::string> fields, FieldsArg(args, user_fields));
  ASSIGN_OR_RETURN(std::string data, client.Get(ctx, "/v1/user"));
  ASSIGN_OR_RETURN(Value profile, DecodeRecord(data), "unexpected response");
  if (profile.is_null()) profile = Value(base::json::Object());
  std::vector<std::string> slugs = RoleSlugsFromAny(profile.Find("roles"));
  // Members outside the user fields (salts, tokens) never reach the model.
  Value filtered = FieldFilter(profile, fields, user_fields);
  if (Value* roles = filtered.Find("roles")) {
    base::json::Array list(slugs.begin(), slugs.end());
    *roles = Value(std::move(list));
  }
  return MarshalToolJSON(filtered);
}

base::Result<std::string> RunAccountUpdate(const base::Context& ctx, const QuestionClient& client,
                                           std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  base::json::Object supplied;
  for (const char* key : kTextFields) {
    ASSIGN_OR_RETURN(std::optional<std::string> text, ProfileTextArg(args, key));
    if (text) supplied.Set(key, std::move(*text));
  }
  ASSIGN_OR_RETURN(std::optional<uint64_t> sex, AccountSexArg(args));
  if (sex) supplied.Set("sex", *sex);
  if (supplied.empty()) {
    return base::Fail("at least one of realname, nickname, engname, sex, mobile is required");
  }

  ASSIGN_OR_RETURN(std::string data, client.Get(ctx, "/v1/user"));
  ASSIGN_OR_RETURN(Value profile, DecodeRecord(data));
  base::json::Object body;
  for (const char* key : kTextFields) body.Set(key, RecordText(profile, key));
  body.Set("sex", ProfileUint(profile.Find("sex")));
  for (const auto& [key, value] : supplied) body.Set(key, value);

  Value payload(std::move(body));
  RETURN_IF_ERROR(client.Post(ctx, "/v1/account/update", payload));
  return MarshalToolJSON(payload);
}

base::Result<std::string> RunChangePassword(const base::Context& ctx, const QuestionClient& client,
                                            std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  std::string old_password = StringArg(args, "oldPassword");
  std::string new_password = StringArg(args, "newPassword");
  if (old_password.empty()) return base::Fail("oldPassword is required");
  if (new_password.empty()) return base::Fail("newPassword is required");
  if (new_password.size() < 6) return base::Fail("newPassword must be at least 6 characters");
  RETURN_IF_ERROR(client.Post(
      ctx, "/v1/change-password",
      Value::MakeObject({{"oldPassword", old_password}, {"newPassword", new_password}})));
  return std::string(kPasswordChangedMessage);
}

}  // namespace

ToolMap NewAccountTools(CredentialsFunc creds, QuestionClientOptions options) {
  RestToolBuilder builder(tooldesc::AccountTools(), NewQuestionClient(std::move(creds), options));
  ToolMap tools;
  builder.Add(tools, "user_get", RunUserGet);
  builder.Add(tools, "account_update", RunAccountUpdate);
  builder.Add(tools, "change_password", RunChangePassword);
  return tools;
}

}  // namespace desktop::tools
