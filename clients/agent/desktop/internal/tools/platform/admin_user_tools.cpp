/*
 * Turns tool calls about user accounts into POST requests to the platform's /v1/user endpoints and
 * words the replies as text or JSON. Each run function decodes its input into Args and checks it
 * before posting, so a rejected argument costs no request. Query reshapes the listed records, edit
 * reads the stored user before writing, and granting VIP reads the user back after the write.
 * Actions that need nothing but an id share one factory. NewAdminUserTools binds the functions to
 * their tool names, and they keep no state between calls.
 */
#include "clients/agent/desktop/internal/tools/platform/admin_user_tools.h"

#include <fmt/core.h>

#include "base/text/rfc3339.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"
#include "clients/agent/desktop/internal/tools/platform/account_args.h"
#include "clients/agent/desktop/internal/tools/platform/id_body.h"
#include "clients/agent/desktop/internal/tools/platform/record_reply.h"
#include "clients/agent/desktop/internal/tools/platform/tool_args.h"
#include "clients/agent/desktop/internal/tools/platform/tool_json.h"
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/field_lists.h"

namespace desktop::tools {
namespace {

using base::json::Value;

// The fallback handed to FieldFilter: with "fields":[] a record that also holds salt and email
// comes back without those two.
const std::vector<std::string> kQueryDefaultFields = {"id",     "username", "realname",
                                                      "mobile", "status",   "roles"};
// Drives two loops in RunUserEdit, one reading the supplied texts and one copying the stored ones,
// so a key added here is both accepted and sent on every edit.
constexpr const char* kEditTextFields[] = {"realname", "nickname", "engname"};
// Unlike the text fields, these have no stored fallback: a role id goes out only when the caller
// gives a positive one.
constexpr const char* kRoleIDKeys[] = {"adminRoleId", "teacherRoleId", "userRoleId"};

// The user id of a call, after "id is required" for a missing, null, 0 or
// empty one.
base::Result<int64_t> UserIDArg(const Args& args) {
  // The check comes before the conversion: 0.3 is refused as missing, while 5.7 passes and is cut
  // to 5 below. A negative id such as -3 passes too.
  RETURN_IF_ERROR(RequireArg(args, "id"));
  return NumberToInt(args.Find("id")).value_or(0);
}

base::Result<std::string> RunUserQuery(const base::Context& ctx, const QuestionClient& client,
                                       std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(std::vector<std::string> fields, FieldsArg(args, tooldesc::UserFields()));
  // fields steers only the filtering of the reply, so it must leave args before they become the
  // request body.
  args.Erase("fields");
  ASSIGN_OR_RETURN(tooldesc::Paging paging, PageArgs(args));
  // The resolved paging is written back over what the caller gave: a pageIndex of 0 goes out as 1
  // and an absent pageSize as 20.
  args.Set("pageIndex", paging.page_index);
  args.Set("pageSize", paging.page_size);
  // Remaining filters travel as decoded, so a classId of 12345678901234567890 keeps all its
  // digits. args is moved from here and must not be read afterwards.
  ASSIGN_OR_RETURN(std::string data, client.Post(ctx, "/v1/user/list", Value(std::move(args))));
  // Null data decodes to an empty list with total 0, whereas a list that is not an array fails
  // with this prefix.
  ASSIGN_OR_RETURN(ListReply reply, DecodeListReply(data), "unexpected list response");
  base::json::Array records;
  for (Value& record : reply.list) {
    // A null entry becomes an empty object, so it shows as {} and the output keeps one record for
    // each listed entry.
    if (record.is_null()) record = Value(base::json::Object());
    if (Value* roles = record.Find("roles")) {
      // The slugs are built in a separate vector because roles points at the very value about to
      // be overwritten. Two teacher objects around "user" become ["teacher","user"], and a bare
      // "admin" string becomes [].
      std::vector<std::string> slugs = AdminRoleSlugsFromAny(roles);
      *roles = Value(base::json::Array(slugs.begin(), slugs.end()));
    }
    records.push_back(FieldFilter(record, fields, kQueryDefaultFields));
  }
  return MarshalToolJSON(
      Value::MakeObject({{"records", Value(std::move(records))}, {"total", reply.total}}));
}

base::Result<std::string> RunUserCreate(const base::Context& ctx, const QuestionClient& client,
                                        std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  const Value* mobile = args.Find("mobile");
  // A mobile given as a number, such as 138, gets the same error as a missing one; nothing
  // converts it to text.
  if (mobile == nullptr || !mobile->is_string() || mobile->AsString().empty()) {
    return base::Fail("mobile is required");
  }
  // An absent password lets the platform apply its default.
  const Value* password = args.Find("password");
  if (password != nullptr && password->is_string() && !password->AsString().empty() &&
      password->AsString().size() < 6) {
    return base::Fail("password must be at least 6 characters");
  }
  // Called for its check alone. The parsed value is dropped and sex stays in args as given, so 2
  // goes out as 2 while "2" is an error.
  RETURN_IF_ERROR(AccountSexArg(args));
  ASSIGN_OR_RETURN(std::string data, client.Post(ctx, "/v1/user/create", Value(std::move(args))));
  base::Result<uint64_t> id = DecodeIDReply(data);
  // A failed decode and an id of 0 both end in this message, which replaces the decoder's own
  // error. By then the platform has already answered the create request without an error.
  if (!id || *id == 0) return base::Fail(kNoIDMessage);
  return fmt::format("User created successfully with ID: {}", *id);
}

base::Result<std::string> RunUserEdit(const base::Context& ctx, const QuestionClient& client,
                                      std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(int64_t id, UserIDArg(args));
  base::json::Object supplied;
  for (const char* key : kEditTextFields) {
    // The optional tells absent from empty: "nickname":"" counts as supplied and later overrides
    // the stored nickname.
    ASSIGN_OR_RETURN(std::optional<std::string> text, ProfileTextArg(args, key));
    if (text) supplied.Set(key, std::move(*text));
  }
  ASSIGN_OR_RETURN(std::optional<uint64_t> sex, AccountSexArg(args));
  if (sex) supplied.Set("sex", *sex);
  // status counts as given whatever its value; only a non-zero one is sent.
  const bool status_given = args.Contains("status");
  const int64_t status = ArgsNumber(args, "status");
  base::json::Object role_ids;
  for (const char* key : kRoleIDKeys) {
    // Role ids of 0 or below are dropped, so 0, 3 and -2 leave just the 3, and a lone adminRoleId
    // of 0 counts as nothing to edit.
    if (int64_t role = ArgsNumber(args, key); role > 0) role_ids.Set(key, role);
  }
  if (supplied.empty() && !status_given && role_ids.empty()) {
    return base::Fail(
        "at least one of realname, nickname, engname, sex, status, adminRoleId, teacherRoleId, "
        "userRoleId is required");
  }

  // The edit body carries the three names and sex each time, so the stored values are needed for
  // whatever the caller left out.
  ASSIGN_OR_RETURN(std::string data, client.Post(ctx, "/v1/user/byId", IDBody(id)));
  ASSIGN_OR_RETURN(Value stored, DecodeRecord(data));
  // Both null and {} mean there is no such user; returning here keeps an edit from being sent for
  // it.
  if (stored.is_null() || stored.AsObject().empty()) return base::Fail("用户不存在");

  // Mobile, user name, e-mail, password and VIP are never sent from here.
  base::json::Object body;
  body.Set("id", id);
  for (const char* key : kEditTextFields) body.Set(key, RecordText(stored, key));
  body.Set("sex", ProfileUint(stored.Find("sex")));
  // Must come after the stored values, since Set replaces an existing key: with "2" stored and 1
  // supplied, sex goes out as 1.
  for (const auto& [key, value] : supplied) body.Set(key, value);
  if (status != 0) body.Set("status", status);
  for (const auto& [key, value] : role_ids) body.Set(key, value);
  RETURN_IF_ERROR(client.Post(ctx, "/v1/user/edit", Value(std::move(body))));
  return fmt::format("User {} updated successfully", id);
}

base::Result<std::string> RunResetPassword(const base::Context& ctx, const QuestionClient& client,
                                           std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(int64_t id, UserIDArg(args));
  std::string password = StringArg(args, "newPassword");
  // StringArg gives an empty string for a value that is not text, so a newPassword of 6 lands here
  // and not in the length check.
  if (password.empty()) return base::Fail("newPassword is required");
  if (password.size() < 6) return base::Fail("newPassword must be at least 6 characters");
  RETURN_IF_ERROR(client.Post(ctx, "/v1/user/resetPassword",
                              Value::MakeObject({{"id", id}, {"newPassword", password}})));
  return fmt::format(
      "Password reset for user {} (密码已重置). Their existing web/desktop sessions are now "
      "invalid — they must log in again with the new password.",
      id);
}

// A POST of {"id"} to `path` answered with `done` filled with the id.
RestRunFunc IDAction(std::string path, std::string done) {
  // The lambda owns both strings because it runs later from the tool map, long after this call's
  // parameters are gone.
  return [path = std::move(path), done = std::move(done)](
             const base::Context& ctx, const QuestionClient& client,
             std::string_view input) -> base::Result<std::string> {
    ASSIGN_OR_RETURN(Args args, DecodeInput(input));
    ASSIGN_OR_RETURN(int64_t id, UserIDArg(args));
    RETURN_IF_ERROR(client.Post(ctx, path, IDBody(id)));
    // done is known only at run time, so fmt::runtime skips the compile-time format check. A text
    // with a second {} would fail only when its tool runs.
    return fmt::format(fmt::runtime(done), id);
  };
}

base::Result<std::string> RunGrantVip(const base::Context& ctx, const QuestionClient& client,
                                      std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(int64_t id, UserIDArg(args));
  // A refused grant returns here, so the read below follows only a successful one.
  RETURN_IF_ERROR(client.Post(ctx, "/v1/user/vip", IDBody(id)));
  // The month is granted now; a failed read-back is still this call's error.
  ASSIGN_OR_RETURN(std::string data, client.Post(ctx, "/v1/user/byId", IDBody(id)));
  ASSIGN_OR_RETURN(Value user, DecodeRecord(data));
  std::string expiry = RecordText(user, "vipExpireAt");
  // The whole text must parse as a time before its first ten characters are used as a date.
  // "2026-10-15T08:00:00+08:00" gives 2026-10-15; "soon", an empty text and null fall through to
  // the message without an expiry.
  if (!expiry.empty() && base::text::ParseRfc3339(expiry)) {
    // The date as written, which is the date at the text's own offset.
    return fmt::format("User {} granted VIP for 1 month (VIP expires {})", id,
                       expiry.substr(0, 10));
  }
  return fmt::format("User {} granted VIP for 1 month", id);
}

}  // namespace

ToolMap NewAdminUserTools(CredentialsFunc creds, QuestionClientOptions options) {
  RestToolBuilder builder(tooldesc::AdminUserTools(), NewQuestionClient(std::move(creds), options));
  ToolMap tools;
  builder.Add(tools, "admin_user_query", RunUserQuery);
  builder.Add(tools, "admin_user_create", RunUserCreate);
  builder.Add(tools, "admin_user_edit", RunUserEdit);
  builder.Add(tools, "admin_user_delete",
              IDAction("/v1/user/delete", "User {} deleted successfully"));
  builder.Add(tools, "admin_user_reset_password", RunResetPassword);
  builder.Add(tools, "admin_user_set_admin",
              IDAction("/v1/user/setAdmin", "User {} is now an administrator"));
  builder.Add(tools, "admin_user_remove_admin",
              IDAction("/v1/user/removeAdmin", "User {} is no longer an administrator"));
  builder.Add(tools, "admin_user_grant_vip", RunGrantVip);
  return tools;
}

}  // namespace desktop::tools
