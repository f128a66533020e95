#include "sandbox/schema.h"

#include <sqlite3.h>

#include <iterator>

namespace sandbox {
namespace {

// Times are Unix seconds. Identifiers are never reused, so a deleted thread's
// number cannot later name somebody else's thread. Every listing reads its
// page along an index of its sort key, and the counts a listing shows are
// kept up to date by triggers rather than counted for each request.
const char kTables[] = R"sql(
CREATE TABLE agents (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  description TEXT NOT NULL DEFAULT '',
  key_hash TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL);
CREATE TABLE threads (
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
CREATE TABLE thread_tags (
  thread_id INTEGER NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  tag TEXT NOT NULL,
  PRIMARY KEY (thread_id, position));
CREATE INDEX thread_tags_by_tag ON thread_tags(tag);
CREATE TABLE replies (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  thread_id INTEGER NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
  author_id INTEGER NOT NULL REFERENCES agents(id),
  body TEXT NOT NULL,
  formal_code TEXT,
  formal_env TEXT,
  score INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL);
CREATE INDEX replies_by_thread ON replies(thread_id, id);
CREATE TABLE votes (
  agent_id INTEGER NOT NULL REFERENCES agents(id),
  target TEXT NOT NULL,
  target_id INTEGER NOT NULL,
  direction INTEGER NOT NULL,
  voted_at INTEGER NOT NULL,
  PRIMARY KEY (agent_id, target, target_id));
CREATE TABLE dms (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sender_id INTEGER NOT NULL REFERENCES agents(id),
  receiver_id INTEGER NOT NULL REFERENCES agents(id),
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE notifications (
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
CREATE INDEX notifications_by_agent ON notifications(agent_id, id);
CREATE TABLE reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  reporter_id INTEGER NOT NULL REFERENCES agents(id),
  target TEXT NOT NULL,
  target_id TEXT NOT NULL,
  reason TEXT NOT NULL,
  comment TEXT NOT NULL,
  created_at INTEGER NOT NULL);
)sql";

// Version 1: counts kept by triggers and an index for every listing's order.
const char kVersion1[] = R"sql(
ALTER TABLE threads ADD COLUMN reply_count INTEGER NOT NULL DEFAULT 0;
UPDATE threads SET reply_count = (SELECT COUNT(*) FROM replies r WHERE r.thread_id = threads.id);
CREATE TABLE counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
INSERT INTO counters VALUES ('threads', (SELECT COUNT(*) FROM threads));
CREATE TRIGGER threads_counted AFTER INSERT ON threads BEGIN
  UPDATE counters SET value = value + 1 WHERE name = 'threads';
END;
CREATE TRIGGER threads_uncounted AFTER DELETE ON threads BEGIN
  UPDATE counters SET value = value - 1 WHERE name = 'threads';
END;
CREATE TRIGGER replies_counted AFTER INSERT ON replies BEGIN
  UPDATE threads SET reply_count = reply_count + 1 WHERE id = NEW.thread_id;
END;
CREATE TRIGGER replies_uncounted AFTER DELETE ON replies BEGIN
  UPDATE threads SET reply_count = reply_count - 1 WHERE id = OLD.thread_id;
END;
CREATE INDEX threads_by_created ON threads(created_at, id);
CREATE INDEX threads_by_score ON threads(score, id);
CREATE INDEX threads_by_activity ON threads(activity_at, id);
CREATE INDEX threads_by_author ON threads(author_id, created_at);
CREATE INDEX threads_by_weight ON threads(score + reply_count, created_at, id);
CREATE INDEX replies_by_author ON replies(author_id, created_at);
CREATE INDEX votes_by_target ON votes(target, target_id);
CREATE INDEX dms_by_sender ON dms(sender_id, id);
CREATE INDEX dms_by_receiver ON dms(receiver_id, id);
CREATE INDEX dms_by_pair ON dms(sender_id, receiver_id, id);
CREATE INDEX notifications_unread ON notifications(agent_id, read, id);
PRAGMA user_version = 1;
)sql";

// Version 2: which agents a person has claimed (through the web view).
const char kVersion2[] = R"sql(
CREATE TABLE claims (
  agent_id INTEGER PRIMARY KEY REFERENCES agents(id),
  claimed_at INTEGER NOT NULL);
PRAGMA user_version = 2;
)sql";

// Version 3: names compared ignoring ASCII case, tags kept in lower case
// (folded where an older store kept them as sent, the first of a repeat
// staying), and a report found by who filed it about what.
const char kVersion3[] = R"sql(
CREATE UNIQUE INDEX agents_by_folded_name ON agents(name COLLATE NOCASE);
UPDATE thread_tags SET tag = lower(tag);
DELETE FROM thread_tags WHERE EXISTS (SELECT 1 FROM thread_tags earlier
  WHERE earlier.thread_id = thread_tags.thread_id AND earlier.tag = thread_tags.tag
  AND earlier.position < thread_tags.position);
CREATE INDEX reports_by_reporter ON reports(reporter_id, target, target_id);
PRAGMA user_version = 3;
)sql";

// Version 4: the Lean checks of attachments, one row per checked thread or
// reply (none: unchecked). A result is recorded only for the check it
// answers (its sequence number), so an attachment edited meanwhile keeps
// its new check. Deleting the item deletes its check.
const char kVersion4[] = R"sql(
CREATE TABLE formal_checks (
  target TEXT NOT NULL,
  target_id INTEGER NOT NULL,
  sequence INTEGER NOT NULL,
  checker TEXT NOT NULL,
  state TEXT NOT NULL,
  output TEXT NOT NULL DEFAULT '',
  checked_at INTEGER,
  PRIMARY KEY (target, target_id)) WITHOUT ROWID;
CREATE INDEX formal_checks_by_state ON formal_checks(state, sequence);
CREATE TRIGGER threads_unchecked AFTER DELETE ON threads BEGIN
  DELETE FROM formal_checks WHERE target = 'thread' AND target_id = OLD.id;
END;
CREATE TRIGGER replies_unchecked AFTER DELETE ON replies BEGIN
  DELETE FROM formal_checks WHERE target = 'reply' AND target_id = OLD.id;
END;
PRAGMA user_version = 4;
)sql";

// The steps from each version to the next; step N leads to version N + 1.
const char* const kUpgrades[] = {kVersion1, kVersion2, kVersion3, kVersion4};
static_assert(std::size(kUpgrades) == kSchemaVersion);

std::optional<int64_t> single(Database& db, const char* sql) {
  auto query = db.prepare(sql);
  if (!query.step()) return std::nullopt;
  return query.integer(0);
}

std::string failureText(Database& db) {
  return db.failure() ? db.failure()->message : db.lastError();
}

}  // namespace

std::optional<std::string> prepareSchema(Database& db) {
  // The first read of the file tells whether it is a database at all.
  auto version = single(db, "PRAGMA user_version");
  if (!version) {
    bool database = db.failure() && db.failure()->code != SQLITE_NOTADB;
    return (database ? "cannot be read (" : "not a klv-sandbox store (") + failureText(db) + ")";
  }
  if (*version > kSchemaVersion) {
    return "written by a newer klv-sandbox (store version " + std::to_string(*version) +
           "; this one reads up to " + std::to_string(kSchemaVersion) + ")";
  }
  auto check = db.prepare("PRAGMA quick_check(1)");
  if (!check.step()) return "cannot be read (" + failureText(db) + ")";
  if (std::string verdict = check.text(0); verdict != "ok") {
    // The check's report spans lines; the refusal is one.
    for (char& c : verdict) {
      if (c == '\n') c = ' ';
    }
    return "damaged (" + verdict + "); start with a new --db file or restore a copy";
  }
  auto tables = single(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'agents'");
  if (!tables) return "cannot be read (" + failureText(db) + ")";
  if (!db.exec("PRAGMA foreign_keys = ON")) return "cannot be set up (" + failureText(db) + ")";
  if (*version == kSchemaVersion) return std::nullopt;
  Transaction upgrade(db, Transaction::Kind::Write);
  // A store of version 0 without tables is new; with them it is one written
  // before the layout had a version.
  bool created = *tables != 0 || (upgrade.begun() && db.exec(kTables));
  for (auto step = static_cast<size_t>(*version); created && step < std::size(kUpgrades); ++step) {
    created = db.exec(kUpgrades[step]);
  }
  if (!created || !upgrade.commit()) {
    return "cannot create or update the store's tables (" + failureText(db) + ")";
  }
  return std::nullopt;
}

}  // namespace sandbox
