// Catalogue group 11: administrator tools over other users' accounts.
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/field_lists.h"
#include "pkg/tooldesc/literal_entry.h"

namespace tooldesc {
namespace {

// Describes the one tool here that is not a table row, since its schema includes the shared field
// list. The filters and the default fields are spelled out in the schema instead, so a change to
// what a record carries may concern both texts.
constexpr std::string_view kQueryDescription =
    "Query OTHER users (查询/检索用户，管理员功能) by exact-match filters. Returns {total, "
    "records}; each record carries roles[] as slug strings (never role rows) and never "
    "passwords, salts or tokens. Requires user:read.";

// The query schema around the shared user field list.
constexpr std::string_view kQuerySchemaHead = R"json({
	"type": "object",
	"properties": {
		"id": {"type": "number", "description": "Exact user ID (optional)"},
		"username": {"type": "string", "description": "Exact username (optional)"},
		"realname": {"type": "string", "description": "Exact real name (optional)"},
		"engname": {"type": "string", "description": "Exact English name (optional)"},
		"mobile": {"type": "string", "description": "Exact mobile number (optional)"},
		"status": {"type": "number", "description": "Account status 1-4: 1 active, 2 pending activation, 3 suspended, 4 banned (optional; 0 or omitted = any)"},
		"classId": {"type": "number", "description": "Members of this class (optional)"},
		"pageIndex": {"type": "number", "description": "Page index (optional; default 1)"},
		"pageSize": {"type": "number", "description": "Page size (optional; 1-100, default 20)"},
		"fields": {"type": "array", "items": {"type": "string"}, "description": "Fields to return (optional; default id, username, realname, mobile, status, roles; a field outside the allowed list is an error). )json";
// Picks up in the middle of a JSON string: the first quote ends the description of "fields" that
// the head leaves open, the brace after it closes "fields", the next closes "properties" and the
// last the schema. The head ends with a blank, so the field list follows as a new sentence. That
// list is inserted without escaping and has to be valid inside a JSON string. Nothing is required,
// because each filter can be left out.
constexpr std::string_view kQuerySchemaTail = R"json("}
	},
	"required": []
})json";

// Whether a field is required is stated twice, in the "required" array and by the word
// "(Required)" in its description, and the two must be changed together. The meaning of the status
// numbers 1 to 4 is likewise repeated in the create, edit and query schemas. Some descriptions
// send the reader to other tools by name: deletion points to admin_user_query and admin_user_edit,
// and the password reset to change_password, so renaming a tool means searching these texts as
// well.
constexpr internal::LiteralEntry kAdminUserTools[] = {
    {"admin_user_create",
     "Create an account (添加用户，管理员功能) with the default 'user' role. Returns a "
     "confirmation with the new id. When username is omitted a unique random one is made: tell "
     "it to the user. Requires user:create.",
     R"json({
	"type": "object",
	"properties": {
		"mobile": {"type": "string", "description": "Mobile number (Required)"},
		"password": {"type": "string", "description": "Password, at least 6 characters (optional; omitted means the platform's default password)"},
		"username": {"type": "string", "description": "Username (optional; a unique random one when omitted — tell it to the user)"},
		"email": {"type": "string", "description": "Email (optional)"},
		"nickname": {"type": "string", "description": "Nickname (optional)"},
		"realname": {"type": "string", "description": "Real name (optional)"},
		"engname": {"type": "string", "description": "English name (optional)"},
		"avatar": {"type": "string", "description": "Avatar url (optional)"},
		"sex": {"type": "number", "description": "1 male, 2 female (optional)"},
		"status": {"type": "number", "description": "Account status 1-4: 1 active, 2 pending activation, 3 suspended, 4 banned (optional; default 2)"}
	},
	"required": ["mobile"]
})json"},
    {"admin_user_edit",
     "Edit another user's profile (修改用户资料，管理员功能), partially: the record is read, the "
     "supplied keys overlaid and the whole written back. status only by a super administrator. "
     "username, email, password and VIP are not editable here. Requires user:edit.",
     R"json({
	"type": "object",
	"properties": {
		"id": {"type": "number", "description": "User ID (Required)"},
		"realname": {"type": "string", "description": "Real name (optional)"},
		"nickname": {"type": "string", "description": "Nickname (optional)"},
		"engname": {"type": "string", "description": "English name (optional)"},
		"sex": {"type": "number", "description": "1 male, 2 female (optional)"},
		"status": {"type": "number", "description": "Account status 1-4: 1 active, 2 pending activation, 3 suspended, 4 banned (optional; super administrators only)"},
		"adminRoleId": {"type": "number", "description": "Admin role ID (optional; 0 or omitted keeps the current one)"},
		"teacherRoleId": {"type": "number", "description": "Teacher role ID (optional; 0 or omitted keeps the current one)"},
		"userRoleId": {"type": "number", "description": "User role ID (optional; 0 or omitted keeps the current one)"}
	},
	"required": ["id"]
})json"},
    {"admin_user_delete",
     "Delete an account (删除用户，管理员功能); irreversible. Confirm the id with "
     "admin_user_query and get an explicit go-ahead first. To remove access, prefer status 4 "
     "(banned) or 3 (suspended) with admin_user_edit. Requires user:delete.",
     R"json({
	"type": "object",
	"properties": {
		"id": {"type": "number", "description": "User ID (Required)"}
	},
	"required": ["id"]
})json"},
    {"admin_user_reset_password",
     "Reset another user's password without the old one (重置他人密码，管理员功能). The user's "
     "sessions are invalidated as for change_password. Requires user:edit.",
     R"json({
	"type": "object",
	"properties": {
		"id": {"type": "number", "description": "User ID (Required)"},
		"newPassword": {"type": "string", "description": "The new password the user asked for, at least 6 characters (Required)"}
	},
	"required": ["id", "newPassword"]
})json"},
    {"admin_user_set_admin",
     "Grant a user the built-in 'admin' role with the wildcard permission (设为管理员); "
     "idempotent. Requires administrator:manage.",
     R"json({
	"type": "object",
	"properties": {
		"id": {"type": "number", "description": "User ID (Required)"}
	},
	"required": ["id"]
})json"},
    {"admin_user_remove_admin",
     "Revoke a user's administrator identity (取消管理员), effective at the next permission "
     "check; idempotent. Requires administrator:manage.",
     R"json({
	"type": "object",
	"properties": {
		"id": {"type": "number", "description": "User ID (Required)"}
	},
	"required": ["id"]
})json"},
    {"admin_user_grant_vip",
     "Grant a user one month of VIP (赠送一个月 VIP), extending from the later of now and the "
     "current expiry. Returns the new expiry. No payment is involved. Requires member:vip.",
     R"json({
	"type": "object",
	"properties": {
		"id": {"type": "number", "description": "User ID (Required)"}
	},
	"required": ["id"]
})json"},
};

}  // namespace

// Returns a new list on each call: admin_user_query first, then the seven table rows in the order
// they are written.
std::vector<Tool> AdminUserTools() {
  // Joined once, on the first call, and reused afterwards; the language makes this initialisation
  // safe when threads arrive together. Being local to the function, it also calls UserFieldsDesc
  // only when the tools are asked for, not during program start, when the order in which separate
  // source files set up their globals is not fixed. Head and tail are views and are turned into
  // strings for the joining.
  static const std::string kQuerySchema =
      std::string(kQuerySchemaHead) + UserFieldsDesc() + std::string(kQuerySchemaTail);
  std::vector<Tool> tools = internal::ToTools(kAdminUserTools);
  // Inserted at the front rather than appended, so the lookup tool comes before the tools that
  // need a user id from it.
  tools.insert(tools.begin(),
               Tool{"admin_user_query", std::string(kQueryDescription), kQuerySchema});
  return tools;
}

}  // namespace tooldesc
