// Writing and reading one desktop message as a row of the `messages` table.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_ROWS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_ROWS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/chat/session.h"
#include "clients/agent/desktop/pkg/types/message.h"

namespace base::sqlite {
class Connection;
class Statement;
}  // namespace base::sqlite

namespace desktop::chat::internal {

// Inserts `message` as row `seq` of the session, stamped with `written_at`
// (the message's own created_at is not used). Fails with "marshal tool calls:
// ..." or "insert message into messages: ...". Run inside a transaction.
base::Status InsertMessage(base::sqlite::Connection& conn, std::string_view session_id,
                           const types::Message& message, int64_t seq, Time written_at);

// The columns seq, role, content, reasoning_content, tool_calls, tool_call_id,
// usage_input, usage_output, created_at of a row, in that order.
types::Message ReadMessage(const base::sqlite::Statement& row);

// Converts a file whose `sessions` table still has the `messages` column:
// every session's list becomes rows (seq = position) in one transaction, then
// the column is dropped. Lists that do not decode are skipped.
base::Status MigrateOldestLayout(base::sqlite::Connection& conn, Time now);

}  // namespace desktop::chat::internal

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_CHAT_ROWS_H_
