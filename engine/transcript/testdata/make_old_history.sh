#!/bin/sh
# Writes a chat-history file in the layout of older releases into "$1": the
# messages table has no usage columns, there is no compactions table, and the
# file was written without foreign keys, so it holds messages of a session
# that no longer exists. One assistant row keeps its tool-call input as Base64
# text inside a JSON string, as an older writer stored it.
set -eu
sqlite3 "$1" <<'SQL'
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL);
CREATE TABLE messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  session_id TEXT NOT NULL,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  reasoning_content TEXT,
  tool_calls TEXT,
  tool_call_id TEXT,
  seq INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  FOREIGN KEY (session_id) REFERENCES sessions(id) ON DELETE CASCADE);
CREATE INDEX idx_messages_session_seq ON messages(session_id, seq);

INSERT INTO sessions VALUES
  ('sess_old', 'Old chat', '2025-01-02T03:04:05+08:00', '2025-01-02T03:04:06+08:00');
INSERT INTO messages (session_id, role, content, reasoning_content, tool_calls, tool_call_id, seq, created_at) VALUES
  ('sess_old', 'user', 'read a.txt', NULL, NULL, NULL, 0, '2025-01-02T03:04:05+08:00'),
  ('sess_old', 'assistant', '', 'look at the file',
   '[{"id":"call_1","name":"read","input":"eyJwYXRoIjoiYS50eHQifQ=="}]', '', 1,
   '2025-01-02T03:04:06+08:00'),
  ('sess_old', 'tool', 'hello', '', '[]', 'call_1', 2, '2025-01-02T03:04:07+08:00'),
  ('sess_gone', 'user', 'orphan one', '', '[]', '', 0, '2025-01-01T00:00:00Z'),
  ('sess_gone', 'assistant', 'orphan two', '', '[]', '', 1, '2025-01-01T00:00:01Z');
SQL
