// Catalogue group 10: the signed-in user's own account.
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/field_lists.h"
#include "pkg/tooldesc/literal_entry.h"

namespace tooldesc {
namespace {

// Each row holds a name, a description and a schema. The schemas are raw literals with the
// delimiter "json", because texts such as "(optional)" contain a bracket followed by a quote,
// which would end a plain raw literal. The descriptions are ordinary literals joined piece by
// piece, so each piece needs its own blank at the end.
constexpr internal::LiteralEntry kAccountTools[] = {
    {"account_update",
     "Update the user's own basic profile (修改本人基本信息): only realname, nickname, engname, "
     "mobile and sex. The current profile is read and merged, so omitted fields keep their "
     "values; give at least one field. Returns the five fields after the write. Requires "
     "account:update.",
     R"json({
	"type": "object",
	"properties": {
		"realname": {"type": "string", "description": "Real name (optional)"},
		"nickname": {"type": "string", "description": "Nickname (optional)"},
		"engname": {"type": "string", "description": "English name (optional)"},
		"mobile": {"type": "string", "description": "Mobile number (optional)"},
		"sex": {"type": "number", "description": "1 male, 2 female (optional)"}
	},
	"required": []
})json"},
    {"change_password",
     "Change the user's own password (修改密码). The server answers \"原密码错误\" for a wrong old "
     "password; never guess the old password, ask the user. On success the token salt rotates: "
     "every web and desktop session is invalidated and the user must sign in again "
     "(tool-endpoint tokens are not affected). Tell the user so. Requires change-password.",
     R"json({
	"type": "object",
	"properties": {
		"oldPassword": {"type": "string", "description": "Current password, verified by the server (Required)"},
		"newPassword": {"type": "string", "description": "New password, at least 6 characters (Required)"}
	},
	"required": ["oldPassword", "newPassword"]
})json"},
};

// Kept out of the table because the schema of this tool is put together at run time.
constexpr std::string_view kUserGetDescription =
    "Read the current user's own profile (查询本人个人信息): id, username, email, realname, "
    "nickname, engname, sex, mobile, avatar, status, roles[] as slugs and class memberships. "
    "Self only; password, salt and token fields are never included. Read it before "
    "account_update.";

}  // namespace

// The text is built on the first call and lives until the program ends, so the reference stays
// valid.
const std::string& UserGetSchema() {
  // The field list lands inside a JSON string without escaping, so UserFieldsDesc must not return
  // a bare quote, backslash or line break.
  static const std::string kSchema =
      "{\n"
      "\t\"type\": \"object\",\n"
      "\t\"properties\": {\n"
      "\t\t\"fields\": {\"type\": \"array\", \"items\": {\"type\": \"string\"}, "
      "\"description\": \"Read detail: extra fields to include beside the defaults. A field "
      "outside the allowed list is an ERROR, not silently dropped. " +
      UserFieldsDesc() +
      "\"}\n"
      "\t},\n"
      "\t\"required\": []\n"
      "}";
  return kSchema;
}

std::vector<Tool> AccountTools() {
  std::vector<Tool> tools = internal::ToTools(kAccountTools);
  // Goes in front, giving the order user_get, account_update, change_password.
  tools.insert(tools.begin(), Tool{"user_get", std::string(kUserGetDescription), UserGetSchema()});
  return tools;
}

}  // namespace tooldesc
