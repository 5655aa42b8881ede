// Writes the history page the page receives for a conversation with tool
// calls, a question and its answer, and compares it with the fixture the
// page's own tests read (frontend/testdata/session_detail.json), so the two
// sides cannot drift apart. ZK_UPDATE_FIXTURES=1 rewrites the fixture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs/utf8_path.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "clients/agent/desktop/pkg/types/message.h"

namespace desktop::types {
namespace {

// The test runs with ZK_SOURCE_DIR set to the source root.
std::filesystem::path FixturePath() {
  const char* root = std::getenv("ZK_SOURCE_DIR");
  return base::fs::PathFromUtf8(root ? root : ".") / "clients/agent/desktop/frontend/testdata" /
         "session_detail.json";
}

std::vector<Message> Conversation() {
  return {
      {.role = kRoleUser, .content = "Plan my week", .created_at = "2026-12-14T09:00:00+08:00"},
      {.role = kRoleSystem, .content = "", .created_at = "2026-12-14T09:00:00+08:00"},
      {.role = kRoleAssistant,
       .content = "Let me look.",
       .reasoning_content = "Check the tasks first.",
       .tool_calls = {{.id = "call_tasks", .name = "task_stream", .input = R"({"days":7})"}},
       .created_at = "2026-12-14T09:00:05+08:00"},
      {.role = kRoleTool,
       .content = R"({"todayTasks":[]})",
       .tool_call_id = "call_tasks",
       .created_at = "2026-12-14T09:00:06+08:00"},
      {.role = kRoleAssistant,
       .content = "",
       .tool_calls = {{.id = "call_ask",
                       .name = "ask_followup_question",
                       .input = R"({"question":" Which subject first? ","options":["A","B",""]})"}},
       .created_at = "2026-12-14T09:00:07+08:00"},
      {.role = kRoleTool,
       .content = "User answered: B",
       .tool_call_id = "call_ask",
       .created_at = "2026-12-14T09:01:00+08:00"},
      {.role = kRoleAssistant,
       .content = "Biology it is.",
       .tool_calls = {{.id = "call_open", .name = "read", .input = ""}},
       .created_at = "2026-12-14T09:01:05+08:00"},
  };
}

std::string Page() {
  base::json::Value detail = base::json::Value::MakeObject();
  detail["id"] = "sess_1765674000000000000-0a1b2c3d";
  detail["title"] = "Plan my week";
  detail["created_at"] = "2026-12-14 09:00";
  detail["updated_at"] = "2026-12-14 09:01";
  detail["messages"] = ToJson(Conversation());
  detail["total_count"] = 7;
  detail["earliest_seq"] = 1;
  detail["has_more"] = false;
  return base::json::Write(detail, base::json::WriteOptions{.indent = 2, .trailing_newline = true});
}

TEST(SessionDetailFixtureTest, MatchesThePagesFixture) {
  const std::string page = Page();
  if (const char* update = std::getenv("ZK_UPDATE_FIXTURES");
      update && std::string(update) == "1") {
    std::ofstream(FixturePath(), std::ios::binary) << page;
  }
  std::ifstream in(FixturePath(), std::ios::binary);
  ASSERT_TRUE(in) << "missing fixture " << FixturePath();
  std::stringstream committed;
  committed << in.rdbuf();
  EXPECT_EQ(committed.str(), page)
      << "the host's history page changed; rerun with ZK_UPDATE_FIXTURES=1 and update the page";
}

}  // namespace
}  // namespace desktop::types
