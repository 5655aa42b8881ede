#!/bin/sh
# Writes a chat-history file in the oldest layout into "$1": there is no
# messages table, and each session row holds its whole message list as JSON in
# the column `messages` (desktop messages, tool-call arguments as Base64).
# Besides one good session it holds lists that must be skipped: text that is
# not JSON, an empty text, NULL, and a list whose tool-call input is not Base64.
set -eu
sqlite3 "$1" <<'SQL'
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  messages TEXT);
CREATE TABLE lecture_messages (id INTEGER PRIMARY KEY, body TEXT);

INSERT INTO sessions VALUES
  ('s_good', 'Good chat', '2025-01-02T03:04:05+08:00', '2025-01-02T03:04:09+08:00',
   '[{"role":"user","content":"read a.txt","created_at":"2025-01-02T03:04:05+08:00"},
     {"role":"assistant","content":"","reasoning_content":"look",
      "tool_calls":[{"id":"call_1","name":"read","input":"eyJwYXRoIjoiYS50eHQifQ=="}]},
     {"role":"tool","content":"hello","tool_call_id":"call_1"}]'),
  ('s_not_json', 'Broken', '2025-01-03T00:00:00Z', '2025-01-03T00:00:00Z', 'not json'),
  ('s_empty', 'Empty', '2025-01-04T00:00:00Z', '2025-01-04T00:00:00Z', ''),
  ('s_null', 'Null', '2025-01-05T00:00:00Z', '2025-01-05T00:00:00Z', NULL),
  ('s_bad_input', 'Bad input', '2025-01-06T00:00:00Z', '2025-01-06T00:00:00Z',
   '[{"role":"assistant","content":"x","tool_calls":[{"id":"c","name":"n","input":"%%%"}]}]');
SQL
