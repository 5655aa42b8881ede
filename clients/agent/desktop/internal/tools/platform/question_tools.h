// The question bank tools: list, read, create, edit and delete question
// records; bind syllabus chapters to a question's sub-questions (items); list
// items by question or by chapter and replace or batch-edit their bindings;
// read and save a question's document (the structure that holds its text and
// items); and reveal a question's answers. Also the two one-shot reads the
// desktop services use for the page's question viewer.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_QUESTION_TOOLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_QUESTION_TOOLS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"

namespace desktop::tools {

// The thirteen question bank tools keyed by name, each inside the schema
// guard, all on one platform client over `creds`.
ToolMap NewQuestionTools(CredentialsFunc creds, QuestionClientOptions options = {});

// The whole question record (POST "/v1/question/byId" {"id": id}) as tool
// JSON, unfiltered. Runs on a client of its own with the 30-second time-out
// and no caller's cancellation. A reply that is no JSON object fails with
// "unexpected question response: <cause>". Callers refuse ids below 1.
base::Result<std::string> FetchQuestionFull(CredentialsFunc creds, int64_t question_id,
                                            QuestionClientOptions options = {});

// The question's document (POST "/v1/question/doc/get" {"questionId": id}),
// otherwise as FetchQuestionFull; "unexpected doc response: <cause>".
base::Result<std::string> FetchQuestionDoc(CredentialsFunc creds, int64_t question_id,
                                           QuestionClientOptions options = {});

namespace internal {

// The sentence of a saved document: its version and item ids, and a warning
// when stored sub-questions were deleted (with the chapter bindings lost
// with them). Bindings dropped without items removed are not reported.
std::string FormatQuestionDocSave(int64_t question_id, int64_t version,
                                  const std::vector<uint64_t>& item_ids, int64_t items_removed,
                                  int64_t bindings_dropped);

}  // namespace internal
}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_QUESTION_TOOLS_H_
