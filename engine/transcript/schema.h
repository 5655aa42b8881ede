// The tables of the chat-history file, as statements. The transcript store
// runs them when it opens a file; the desktop's older history writer runs the
// same ones, so both always agree on the layout of a file they share.
//
// Every statement can run again on a file that already has the table. The
// usage columns are not part of CREATE TABLE: they are always added after it
// (AddColumnIfMissing with kUsageColumnDeclaration), so new files and files of
// older releases end with the same column order.
#ifndef ENGINE_TRANSCRIPT_SCHEMA_H_
#define ENGINE_TRANSCRIPT_SCHEMA_H_

#include "base/sqlite/sql.h"

namespace engine::transcript::schema {

inline constexpr base::sqlite::Sql kCreateSessions =
    "CREATE TABLE IF NOT EXISTS sessions ("
    "  id TEXT PRIMARY KEY,"
    "  title TEXT NOT NULL,"
    "  created_at TEXT NOT NULL,"
    "  updated_at TEXT NOT NULL)";

inline constexpr base::sqlite::Sql kCreateMessages =
    "CREATE TABLE IF NOT EXISTS messages ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  session_id TEXT NOT NULL,"
    "  role TEXT NOT NULL,"
    "  content TEXT NOT NULL,"
    "  reasoning_content TEXT,"
    "  tool_calls TEXT,"
    "  tool_call_id TEXT,"
    "  seq INTEGER NOT NULL,"
    "  created_at TEXT NOT NULL,"
    "  FOREIGN KEY (session_id) REFERENCES sessions(id) ON DELETE CASCADE)";

inline constexpr base::sqlite::Sql kCreateMessagesIndex =
    "CREATE INDEX IF NOT EXISTS idx_messages_session_seq ON messages(session_id, seq)";

inline constexpr base::sqlite::Sql kCreateCompactions =
    "CREATE TABLE IF NOT EXISTS compactions ("
    "  session_id TEXT PRIMARY KEY,"
    "  summary TEXT NOT NULL,"
    "  summary_role TEXT NOT NULL,"
    "  kept_after_seq INTEGER NOT NULL,"
    "  kept_prefix_seqs TEXT NOT NULL DEFAULT '[]',"
    "  created_at TEXT NOT NULL)";

// Columns of `messages` added to files that lack them, in this order.
inline constexpr const char* kUsageColumns[] = {"usage_input", "usage_output"};
inline constexpr base::sqlite::Sql kUsageColumnDeclaration = "INTEGER NOT NULL DEFAULT 0";

// Older files were written without foreign keys and may hold messages of
// sessions that no longer exist. The sweep runs at every open, so it seeks
// from one session id of the messages index to the next instead of reading
// every message: a year of history costs a few thousand lookups, not a pass
// over the whole file.
inline constexpr base::sqlite::Sql kDeleteOrphanMessages =
    "WITH RECURSIVE ids(id) AS ("
    " SELECT (SELECT min(session_id) FROM messages)"
    " UNION ALL"
    " SELECT (SELECT min(session_id) FROM messages WHERE session_id > ids.id)"
    " FROM ids WHERE ids.id IS NOT NULL) "
    "DELETE FROM messages WHERE session_id IN"
    " (SELECT id FROM ids WHERE id IS NOT NULL AND id NOT IN (SELECT id FROM sessions))";

}  // namespace engine::transcript::schema

#endif  // ENGINE_TRANSCRIPT_SCHEMA_H_
