/*
 * Offers the four drill operations as tools and one of them, flagging, as a direct call too. Each
 * Run function does no more than name the platform path that its arguments are posted to; the
 * reply's data or the failure becomes the tool's result. NewDrillTools ties these functions to
 * their catalogue entries over one shared client, while FlagDrillItem goes round the tool layer,
 * builds the body itself and reports only success or failure.
 */
#include "clients/agent/desktop/internal/tools/platform/drill_tools.h"

#include <utility>

#include "base/context/context.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/tools/platform/pass_through_run.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

// The four Run functions share this signature so that the builder can take any of them as a tool's
// action.
base::Result<std::string> RunDrillCreate(const base::Context& ctx, const QuestionClient& client,
                                         std::string_view input) {
  return PostArgsForReply(ctx, client, "/v1/drill/create", input);
}

// The answers and verdicts go out exactly as written, numbers with a fraction
// or an exponent included.
base::Result<std::string> RunDrillSubmit(const base::Context& ctx, const QuestionClient& client,
                                         std::string_view input) {
  return PostArgsForReply(ctx, client, "/v1/drill/submit", input);
}

// Paging and date filters are the platform's to default: no arguments send {}.
base::Result<std::string> RunDrillList(const base::Context& ctx, const QuestionClient& client,
                                       std::string_view input) {
  return PostArgsForReply(ctx, client, "/v1/drill/list", input);
}

// A missing idx is not checked here, since the schema guard refuses such a call first.
// FlagDrillItem posts to the same path, so a change of path belongs in both places.
base::Result<std::string> RunDrillFlag(const base::Context& ctx, const QuestionClient& client,
                                       std::string_view input) {
  return PostArgsForReply(ctx, client, "/v1/drill/flag", input);
}

}  // namespace

ToolMap NewDrillTools(CredentialsFunc creds) {
  RestToolBuilder builder(tooldesc::DrillTools(), NewQuestionClient(std::move(creds)));
  ToolMap tools;
  // The name links a function to its entry in the drill catalogue group, so it must be spelt as it
  // is there.
  builder.Add(tools, "drill_create", RunDrillCreate);
  builder.Add(tools, "drill_submit", RunDrillSubmit);
  builder.Add(tools, "drill_list", RunDrillList);
  builder.Add(tools, "drill_flag", RunDrillFlag);
  return tools;
}

base::Status FlagDrillItem(CredentialsFunc creds, uint64_t drill_id, int64_t idx,
                           const std::string& vote, const std::string& reason) {
  std::shared_ptr<QuestionClient> client = NewQuestionClient(std::move(creds));
  // The id stays an unsigned 64-bit number, so one above the signed maximum, such as
  // 12345678901234567890, keeps its digits. The order of members here does not matter, as the
  // client writes keys sorted.
  base::json::Object body{{"drillId", base::json::Value(drill_id)},
                          {"idx", base::json::Value(idx)},
                          {"vote", base::json::Value(vote)},
                          {"reason", base::json::Value(reason)}};
  RETURN_IF_ERROR(client->Post(base::Context::Background(), "/v1/drill/flag",
                               base::json::Value(std::move(body))));
  return base::Ok();
}

}  // namespace desktop::tools
