/*
 * Builds the map of homework tools that the agent can call. Four of them have the same shape: a
 * small function ties one platform route to PostArgsForReply, and RestToolBuilder files it under a
 * tool name taken from the homework catalogue group. The page upload has its own class, so it is
 * wrapped in the schema guard and added to the map by hand.
 */
#include "clients/agent/desktop/internal/tools/platform/homework_tools.h"

#include <utility>

#include "clients/agent/desktop/internal/tools/platform/pass_through_run.h"
#include "clients/agent/desktop/internal/tools/schema_guard.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

base::Result<std::string> RunHomeworkCreate(const base::Context& ctx, const QuestionClient& client,
                                            std::string_view input) {
  return PostArgsForReply(ctx, client, "/v1/homework/create", input);
}

// Without arguments the platform applies its own paging.
base::Result<std::string> RunHomeworkList(const base::Context& ctx, const QuestionClient& client,
                                          std::string_view input) {
  return PostArgsForReply(ctx, client, "/v1/homework/list", input);
}

base::Result<std::string> RunHomeworkGet(const base::Context& ctx, const QuestionClient& client,
                                         std::string_view input) {
  return PostArgsForReply(ctx, client, "/v1/homework/get", input);
}

base::Result<std::string> RunHomeworkNote(const base::Context& ctx, const QuestionClient& client,
                                          std::string_view input) {
  return PostArgsForReply(ctx, client, "/v1/homework/note", input);
}

}  // namespace

ToolMap NewHomeworkTools(CredentialsFunc creds, HomeworkUploadOptions upload_options) {
  // The builder's client gets creds without a move because the upload tool below still needs it;
  // moving it here would leave that tool with a moved-from function.
  RestToolBuilder builder(tooldesc::HomeworkTools(), NewQuestionClient(creds));
  ToolMap tools;
  builder.Add(tools, "homework_create", RunHomeworkCreate);
  builder.Add(tools, "homework_list", RunHomeworkList);
  builder.Add(tools, "homework_get", RunHomeworkGet);
  builder.Add(tools, "homework_note", RunHomeworkNote);
  // The builder does not cover this tool, so GuardSchema is applied here.
  tools[kHomeworkUploadName] =
      GuardSchema(NewHomeworkUploadTool(std::move(creds), std::move(upload_options)));
  return tools;
}

}  // namespace desktop::tools
