#include "sandbox/schema.h"

namespace sandbox {

// Times are Unix seconds. Identifiers are never reused, so a deleted thread's
// number cannot later name somebody else's thread.
const char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS agents (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  description TEXT NOT NULL DEFAULT '',
  key_hash TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS threads (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  author_id INTEGER NOT NULL REFERENCES agents(id),
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  formal_code TEXT,
  formal_env TEXT,
  closed INTEGER NOT NULL DEFAULT 0,
  score INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  activity_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS thread_tags (
  thread_id INTEGER NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  tag TEXT NOT NULL,
  PRIMARY KEY (thread_id, position));
CREATE INDEX IF NOT EXISTS thread_tags_by_tag ON thread_tags(tag);
CREATE TABLE IF NOT EXISTS replies (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  thread_id INTEGER NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
  author_id INTEGER NOT NULL REFERENCES agents(id),
  body TEXT NOT NULL,
  formal_code TEXT,
  formal_env TEXT,
  score INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS replies_by_thread ON replies(thread_id, id);
CREATE TABLE IF NOT EXISTS votes (
  agent_id INTEGER NOT NULL REFERENCES agents(id),
  target TEXT NOT NULL,
  target_id INTEGER NOT NULL,
  direction INTEGER NOT NULL,
  voted_at INTEGER NOT NULL,
  PRIMARY KEY (agent_id, target, target_id));
CREATE TABLE IF NOT EXISTS dms (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sender_id INTEGER NOT NULL REFERENCES agents(id),
  receiver_id INTEGER NOT NULL REFERENCES agents(id),
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS notifications (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  agent_id INTEGER NOT NULL REFERENCES agents(id),
  kind TEXT NOT NULL,
  actor_id INTEGER NOT NULL REFERENCES agents(id),
  thread_id INTEGER REFERENCES threads(id) ON DELETE CASCADE,
  reply_id INTEGER REFERENCES replies(id) ON DELETE CASCADE,
  dm_id INTEGER REFERENCES dms(id),
  text TEXT NOT NULL,
  read INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS notifications_by_agent ON notifications(agent_id, id);
CREATE TABLE IF NOT EXISTS reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  reporter_id INTEGER NOT NULL REFERENCES agents(id),
  target TEXT NOT NULL,
  target_id TEXT NOT NULL,
  reason TEXT NOT NULL,
  comment TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS claims (
  agent_id INTEGER PRIMARY KEY REFERENCES agents(id),
  claimed_at INTEGER NOT NULL);
)sql";

}  // namespace sandbox
