/*
 * Turns each role, permission and tool policy tool into a single POST. NewRBACTools pairs a tool
 * name with a path and a result shape, Forward packs the two into a run function, and ForwardPOST
 * does the work when the tool is called: decode, post, check the reply, shape the text. Nothing is
 * kept between calls except the client.
 */
#include "clients/agent/desktop/internal/tools/platform/rbac_tools.h"

#include <utility>

#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"
#include "clients/agent/desktop/internal/tools/platform/record_reply.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

// List results keep the escaping of a standard encoder: unlike the other
// platform results they may be shown in a page as they are.
constexpr base::json::WriteOptions kListResult{
    .sort_keys = true, .escape_html = true, .indent = 2, .trailing_newline = false};

// The member when present and not null.
const Value* Given(const Value& object, std::string_view key) {
  const Value* v = object.Find(key);
  return v != nullptr && !v->is_null() ? v : nullptr;
}

RestRunFunc Forward(std::string_view path, bool list_shape) {
  // The path is copied into the closure, which is stored in the tool and outlives this call. A
  // captured string_view would depend on the caller's text.
  return [path = std::string(path), list_shape](
             const base::Context& ctx, const QuestionClient& client, std::string_view input) {
    return internal::ForwardPOST(ctx, client, path, input, list_shape);
  };
}

}  // namespace

namespace internal {

base::Result<std::string> ForwardPOST(const base::Context& ctx, const QuestionClient& client,
                                      std::string_view path, std::string_view input,
                                      bool list_shape) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(std::string data, client.Post(ctx, path, Value(std::move(args))));
  // Done for both shapes, so an array fails even when the text would be returned as it is.
  ASSIGN_OR_RETURN(auto reply, DecodeRecord(data), "unexpected response");
  if (!list_shape) return std::string(base::text::TrimSpace(data));
  Value object = reply.is_null() ? Value(Object{}) : std::move(reply);
  Value records(Array{});
  // A null "list" falls through to "records". A value that is no array is kept as given:
  // {"list":"x"} yields "x" with total 0.
  if (const Value* list = Given(object, "list")) {
    records = *list;
  } else if (const Value* rows = Given(object, "records")) {
    records = *rows;
  }
  Value total(0);
  if (const Value* given = Given(object, "total")) {
    // The platform's total wins over the count, since a page may hold fewer records than exist.
    total = *given;
  } else if (records.is_array()) {
    total = Value(static_cast<uint64_t>(records.AsArray().size()));
  }
  // Built last, because the count above needs records before it is moved from.
  Value result(Object{{"records", std::move(records)}, {"total", std::move(total)}});
  return base::json::Write(result, kListResult);
}

}  // namespace internal

ToolMap NewRBACTools(CredentialsFunc creds, QuestionClientOptions options) {
  RestToolBuilder builder(tooldesc::RBACTools(), NewQuestionClient(std::move(creds), options));
  ToolMap tools;
  builder.Add(tools, "role_list", Forward("/v1/rbac/roles/list", true));
  builder.Add(tools, "role_get", Forward("/v1/rbac/roles/get", false));
  builder.Add(tools, "role_edit", Forward("/v1/rbac/roles/edit", false));
  builder.Add(tools, "permission_list", Forward("/v1/rbac/permissions/list", true));
  builder.Add(tools, "tool_policy_list", Forward("/v1/toolPolicy/list", true));
  builder.Add(tools, "tool_policy_edit", Forward("/v1/toolPolicy/edit", false));
  return tools;
}

}  // namespace desktop::tools
