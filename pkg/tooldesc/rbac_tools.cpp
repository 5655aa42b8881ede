// Catalogue group 14: roles, permissions and tool policies, which together
// decide which platform tools an account gets.
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/literal_entry.h"

namespace tooldesc {
namespace {

// The rows describe two halves of one decision: role_* tools deal with the slugs a role carries,
// tool_policy_* tools with the slug a tool asks for, so wording about slugs has to agree across
// both. The difference role_edit warns about, by example: for a role holding a and b, permissions
// ["c"] leaves just c, while addPermissions ["c"] gives a, b and c. The kind enum is repeated in
// role_list, role_get and role_edit, so a new role table means three edits. In role_get slug stays
// out of required because id can replace it, a condition given in its description.
constexpr internal::LiteralEntry kRBACTools[] = {
    {"role_list",
     "List role rows with the permission slugs each carries (查看角色与权限). kind selects the "
     "role table: admin (platform identities, usually the wildcard \"*\"), teacher (teaching "
     "identities) or user (student and custom identities); all three when omitted. Each record "
     "carries id, slug, displayName, type, permissions[] and userCount (how many accounts hold "
     "the role). This is the grant data behind an account's tool surface (its role slugs give "
     "its permission slugs, which give the tools it may call); read it before role_edit. "
     "Requires role:read.",
     R"json({
	"type": "object",
	"properties": {
		"kind": {"type": "string", "enum": ["admin", "teacher", "user"], "description": "Which role table to read: admin (platform identities), teacher (teaching identities), user (student and custom identities); omit to read all three (optional)"},
		"slug": {"type": "string", "description": "Filter by role slug (optional, exact)"}
	},
	"required": []
})json"},
    {"role_get",
     "Read one role row in full (查看单个角色): id, slug, displayName, description, type and the "
     "complete permission slug list, identified by kind and slug (or id). Use it to inspect a "
     "grant before changing it and to quote the current list back to the user. Requires "
     "role:read.",
     R"json({
	"type": "object",
	"properties": {
		"kind": {"type": "string", "enum": ["admin", "teacher", "user"], "description": "Which role table (Required)"},
		"slug": {"type": "string", "description": "Role slug, e.g. teacher / user / super_admin (Required unless id is given)"},
		"id": {"type": "number", "description": "Role row id (alternative to slug)"}
	},
	"required": ["kind"]
})json"},
    {"role_edit",
     "Change the permission slugs a role carries (授予/撤销角色权限). This opens or closes tool "
     "families and takes effect at once for every account holding the role (the desktop "
     "re-probes its tool set on window focus and at the end of a run; a running answer keeps the "
     "tool set it started with). Prefer addPermissions and removePermissions over permissions: a "
     "full replace can silently drop slugs. Slugs that no route declares are refused; ask "
     "permission_list when unsure of a spelling. Editing the admin or super_admin roles away "
     "from the \"*\" wildcard strips platform administration from every administrator: confirm "
     "with the user first. Requires role:edit.",
     R"json({
	"type": "object",
	"properties": {
		"kind": {"type": "string", "enum": ["admin", "teacher", "user"], "description": "Which role table (Required)"},
		"slug": {"type": "string", "description": "Role slug to edit (Required)"},
		"permissions": {"type": "array", "items": {"type": "string"}, "description": "Replaces the whole slug list (optional; only when you have the full new list in hand — prefer addPermissions / removePermissions)"},
		"addPermissions": {"type": "array", "items": {"type": "string"}, "description": "Slugs to ADD to the role (idempotent)"},
		"removePermissions": {"type": "array", "items": {"type": "string"}, "description": "Slugs to REMOVE from the role"}
	},
	"required": ["kind", "slug"]
})json"},
    {"permission_list",
     "List the permission slugs the platform knows (权限清单), grouped by the part before the "
     "first colon (paper, question, school, goal and so on). Every slug here is declared by at "
     "least one route, so a grant spelled from this list is always valid. Requires "
     "permission:read.",
     R"json({
	"type": "object",
	"properties": {
		"group": {"type": "string", "description": "Filter by permission group, the part before the first colon, e.g. paper, question or school (optional)"},
		"search": {"type": "string", "description": "Case-insensitive substring match on the slug (optional)"}
	},
	"required": []
})json"},
    {"tool_policy_list",
     "List the tool policy table (工具权限策略): for every tool the permission slug it requires "
     "(permSlug), whether the caller must hold it or must not (gate: require or forbid), the "
     "role audience (all, student, teacher or admin) and whether it is listed at all (enabled). "
     "With the role rows this is the whole answer to why an account cannot see a tool; the role "
     "filter answers the reverse question, what one primary role would see. Requires role:read.",
     R"json({
	"type": "object",
	"properties": {
		"toolName": {"type": "string", "description": "Filter by exact tool name (optional)"},
		"audience": {"type": "string", "enum": ["all", "student", "teacher", "admin"], "description": "Filter by audience (optional)"},
		"permSlug": {"type": "string", "description": "Filter by the permission slug the tool requires (optional)"},
		"role": {"type": "string", "enum": ["student", "teacher", "admin"], "description": "The rows an account with this primary role would see, the fastest way to answer what a teacher gets (optional)"}
	},
	"required": []
})json"},
    {"tool_policy_edit",
     "Change one tool's policy row (调整工具权限策略); omitted fields keep their value. Uses: "
     "point a tool at a different slug after a route's permission changed, move a tool between "
     "audiences, retire it with enabled=false. Takes effect at the next tool listing (on the "
     "desktop: next focus, end of a run or session switch; the answer being streamed keeps its "
     "tool set). It grants nothing: granting is role_edit. Requires role:edit.",
     R"json({
	"type": "object",
	"properties": {
		"toolName": {"type": "string", "description": "The MCP tool name to change (Required)"},
		"permSlug": {"type": "string", "description": "New permission slug the tool requires; pass an empty string to remove the slug requirement"},
		"audience": {"type": "string", "enum": ["all", "student", "teacher", "admin"], "description": "New audience (optional): all is every role; a single role name hides the tool from the other two (which keeps the student learning loop out of the teacher's tool surface)"},
		"gate": {"type": "string", "enum": ["require", "forbid"], "description": "require: the caller must hold permSlug; forbid: the tool is listed only when the caller does not hold it, as for question_answers_get (optional)"},
		"enabled": {"type": "boolean", "description": "false retires the tool from tools/list without deleting its row"},
		"note": {"type": "string", "description": "Why this gate — the reason a future reader needs before changing it"}
	},
	"required": ["toolName"]
})json"},
};

}  // namespace

// Converts the whole constant table on each call and hands the caller a vector of its own. The
// array carries its own length, so adding or removing a row needs no change here. Unlike the
// teacher application group, nothing is generated: the schema texts come from the literals as
// typed, including the empty required arrays of the listing tools, which demand no parameter, just
// as leaving the key out would.
std::vector<Tool> RBACTools() { return internal::ToTools(kRBACTools); }

}  // namespace tooldesc
