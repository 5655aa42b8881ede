#include "clients/agent/desktop/internal/chat/rows.h"

#include <vector>

#include "base/sqlite/connection.h"
#include "base/sqlite/statement.h"
#include "engine/transcript/time_text.h"
#include "engine/transcript/tool_calls.h"

namespace desktop::chat::internal {

using base::Error;
using base::Fail;
using base::Ok;
using base::Status;

Status InsertMessage(base::sqlite::Connection& conn, std::string_view session_id,
                     const types::Message& message, int64_t seq, Time written_at) {
  // The transcript store's column form: JSON arguments embedded as JSON,
  // other text as a JSON string, none as null.
  std::vector<engine::types::ToolCall> calls;
  calls.reserve(message.tool_calls.size());
  for (const types::ToolCall& call : message.tool_calls) {
    calls.push_back({.id = call.id, .name = call.name, .input = call.input});
  }
  ASSIGN_OR_RETURN(auto encoded, engine::transcript::EncodeToolCalls(calls), "marshal tool calls");
  RETURN_IF_ERROR(
      conn.Run(
          "INSERT OR REPLACE INTO messages(session_id, role, content, reasoning_content, "
          "tool_calls, "
          "tool_call_id, seq, usage_input, usage_output, created_at) VALUES(?,?,?,?,?,?,?,?,?,?)",
          session_id, message.role, message.content, message.reasoning_content, encoded,
          message.tool_call_id, seq, message.usage_input, message.usage_output,
          engine::transcript::FormatTime(written_at)),
      "insert message into messages");
  return Ok();
}

types::Message ReadMessage(const base::sqlite::Statement& row) {
  types::Message m;
  m.db_seq = row.Int64(0);
  m.role = row.Text(1);
  m.content = row.Text(2);
  m.reasoning_content = row.Text(3);
  // Also turns an input stored as Base64 text (the page's form of the
  // arguments) back into the arguments.
  for (engine::types::ToolCall& call : engine::transcript::DecodeToolCalls(row.Text(4))) {
    m.tool_calls.push_back(
        {.id = std::move(call.id), .name = std::move(call.name), .input = std::move(call.input)});
  }
  m.tool_call_id = row.Text(5);
  m.usage_input = row.Int64(6);
  m.usage_output = row.Int64(7);
  m.created_at = row.Text(8);
  return m;
}

Status MigrateOldestLayout(base::sqlite::Connection& conn, Time now) {
  ASSIGN_OR_RETURN(std::vector<base::sqlite::ColumnInfo> columns, conn.TableInfo("sessions"));
  bool has_messages = false;
  for (const auto& column : columns) has_messages = has_messages || column.name == "messages";
  if (!has_messages) return Ok();

  struct OldSession {
    std::string id;
    std::vector<types::Message> messages;
  };
  std::vector<OldSession> sessions;
  {
    ASSIGN_OR_RETURN(base::sqlite::Statement stmt,
                     conn.Prepare("SELECT id, messages FROM sessions"));
    while (true) {
      ASSIGN_OR_RETURN(bool more, stmt.Step());
      if (!more) break;
      std::string list = stmt.Text(1);
      if (list.empty()) continue;
      auto messages = types::UnmarshalMessages(list);
      if (!messages) continue;
      sessions.push_back({stmt.Text(0), std::move(*messages)});
    }
  }

  ASSIGN_OR_RETURN(base::sqlite::Transaction tx, conn.Begin());
  for (const OldSession& s : sessions) {
    for (size_t i = 0; i < s.messages.size(); ++i) {
      RETURN_IF_ERROR(InsertMessage(conn, s.id, s.messages[i], static_cast<int64_t>(i), now));
    }
  }
  // The lists must go in the same transaction as their copies: a list left
  // behind would be copied again by the next call. When the column cannot be
  // dropped, emptying it has the same effect, since empty lists are skipped.
  if (!conn.Exec("ALTER TABLE sessions DROP COLUMN messages")) {
    RETURN_IF_ERROR(conn.Run("UPDATE sessions SET messages = ''"));
  }
  RETURN_IF_ERROR(tx.Commit());
  return Ok();
}

}  // namespace desktop::chat::internal
