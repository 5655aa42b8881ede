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
// sessions that no longer exist. The sweep seeks from one session id of the
// messages index to the next instead of reading every message: a year of
// history costs a few thousand lookups, not a pass over the whole file.
inline constexpr base::sqlite::Sql kDeleteOrphanMessages =
    "WITH RECURSIVE ids(id) AS ("
    " SELECT (SELECT min(session_id) FROM messages)"
    " UNION ALL"
    " SELECT (SELECT min(session_id) FROM messages WHERE session_id > ids.id)"
    " FROM ids WHERE ids.id IS NOT NULL) "
    "DELETE FROM messages WHERE session_id IN"
    " (SELECT id FROM ids WHERE id IS NOT NULL AND id NOT IN (SELECT id FROM sessions))";

// Triggers that keep every message with its session whatever wrote the file:
// a file of an older release may lack the foreign key, and a connection may
// run without foreign keys. Made in the transaction of a sweep, they also
// mark the file as swept, so that later opens skip the sweep; a file
// without them (an older release's, or one whose tables were made again)
// is swept at its next open.
inline constexpr const char* kOrphanGuardNames[] = {"messages_need_their_session",
                                                    "sessions_take_their_messages"};
inline constexpr base::sqlite::Sql kCreateOrphanGuards[] = {
    "CREATE TRIGGER IF NOT EXISTS messages_need_their_session BEFORE INSERT ON messages"
    " WHEN NOT EXISTS (SELECT 1 FROM sessions WHERE id = NEW.session_id)"
    " BEGIN SELECT RAISE(ABORT, 'message of a session that does not exist'); END",
    "CREATE TRIGGER IF NOT EXISTS sessions_take_their_messages AFTER DELETE ON sessions"
    " BEGIN DELETE FROM messages WHERE session_id = OLD.id; END",
};
inline constexpr base::sqlite::Sql kCountOrphanGuards =
    "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name IN (?, ?)";

}  // namespace engine::transcript::schema

#endif  // ENGINE_TRANSCRIPT_SCHEMA_H_
