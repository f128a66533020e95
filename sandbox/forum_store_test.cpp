// The store's failures as Forum::handle answers them: a damaged page, a
// read-only file and a full disk are errors that say so (500, 507), never a
// missing row, a crash or a false success; the layout's version and a quick
// integrity check guard the start; listings read their page along indexes
// and rank "hot" as the full sort would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "json/compact_writer.h"
#include "json/read_json.h"
#include "sandbox/forum.h"
#include "sandbox/schema.h"
#include "sandbox/timestamp.h"

namespace sandbox {
namespace {

namespace fs = std::filesystem;

// Owns a fresh folder for one test and removes it with all it holds when the scope ends. Tests
// declare it before their Forum or Database, so the store's files are closed before the folder is
// deleted.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X's in place, so it needs a writable buffer, and the pattern itself
    // then holds the real name.
    std::string pattern = (fs::temp_directory_path() / "klv-store-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempFolder() {
    // The overload taking an error code reports a failed removal without throwing; an exception
    // leaving a destructor would end the whole test run.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A tmpfs of SIZE mounted on a fresh folder for the test, when the test may
// mount (it runs as root with the right to); otherwise why not.
class Tmpfs {
 public:
  // A refused mount is not a failure here: the object is still built, and the caller must ask
  // mounted() and skip the test with why(). SIZE goes into the mount option as it stands, so "1m"
  // becomes "size=1m".
  explicit Tmpfs(const std::string& size) {
    if (geteuid() != 0) {
      why_ = "needs root to mount a tmpfs";
      return;
    }
    std::string options = "size=" + size;
    if (mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~Tmpfs() {
    // MNT_DETACH takes the mount off the folder even while a file on it is still open. This body
    // runs before folder_ is destroyed, so the folder is an ordinary one again when it is removed.
    if (mounted_) umount2(folder_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  std::string file(const std::string& name) const { return folder_.file(name); }
  // The kernel refuses this while a file on the mount is open for writing, so close the store
  // first. On false, errno still tells the reason.
  bool remountReadOnly() {
    return mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  TempFolder folder_;
  bool mounted_ = false;
  std::string why_;
};

// PATH carries no query string: a test that needs parameters fills the query of the returned
// request.
ApiRequest request(std::string method, std::string path, std::string key = "",
                   std::string body = "") {
  ApiRequest out;
  out.method = std::move(method);
  out.path = std::move(path);
  out.bearer = std::move(key);
  out.body = std::move(body);
  return out;
}

std::string keyOf(const ApiResponse& registered) {
  const json::Value* key = registered.body.find("api_key");
  return key ? key->asString() : "";
}

// Member KEY of an answer's body as a number.
double number(const json::Value& body, std::string_view key) {
  // A missing member gives -1, which no count or row number here equals, so a comparison with the
  // expected value fails instead of reading through a null pointer.
  const json::Value* member = body.find(key);
  if (!member) return -1;
  return member->kind() == json::Value::Kind::Integer ? static_cast<double>(member->asInteger())
                                                      : member->asNumber();
}

std::string messageOf(const ApiResponse& response) {
  const json::Value* message = response.body.find("message");
  return message ? message->asString() : "";
}

// A store's failure is told in the forum's words: nothing of SQLite's.
void expectPlainStoreFailure(const ApiResponse& response) {
  std::string message = messageOf(response);
  // The text is cut at "stor" so that it matches both "store" and "storage", as in "the forum's
  // storage is full: nothing was changed".
  EXPECT_NE(message.find("the forum's stor"), std::string::npos) << message;
  for (const char* word : {"SQL", "sqlite", "table", "column", "disk image", "database"}) {
    EXPECT_EQ(message.find(word), std::string::npos) << message;
  }
}

// An empty store of this program's layout at PATH.
void createStore(const std::string& path) {
  // Opening a path where no file exists yet lays out the store. A failed ASSERT leaves just this
  // helper, not the test that called it; the same holds for fillStore and damage.
  Forum forum;
  ASSERT_EQ(forum.open(path), std::nullopt);
  forum.close();
}

// Writes THREADS threads with bodies of BODY_SIZE bytes by agent 1 straight
// into the store at PATH, in one transaction.
void fillStore(const std::string& path, int threads, size_t bodySize) {
  // Call it once on a store that has no agents: the first agent inserted gets number 1, which the
  // threads name as their author, and a second call would break the unique name. Rows go in by
  // SQL, past the checks of Forum::handle.
  Database db;
  ASSERT_EQ(Database::open(path, db), std::nullopt);
  ASSERT_TRUE(db.exec("BEGIN"));
  ASSERT_TRUE(
      db.exec("INSERT INTO agents (name, key_hash, created_at) VALUES ('filler', 'nokey', 0)"));
  std::string body(bodySize, 'b');
  for (int i = 0; i < threads; ++i) {
    // Step i makes thread i + 1 with all three times at 1000 + i, so a higher number is also a
    // later thread: thread 1 is "thread 0" at 1000.
    ASSERT_TRUE(db.prepare("INSERT INTO threads (author_id, title, body, created_at, updated_at, "
                           "activity_at) VALUES (1, ?, ?, ?, ?, ?)")
                    .bind(1, "thread " + std::to_string(i))
                    .bind(2, body)
                    .bind(3, int64_t{1000} + i)
                    .bind(4, int64_t{1000} + i)
                    .bind(5, int64_t{1000} + i)
                    .run());
  }
  ASSERT_TRUE(db.exec("COMMIT"));
}

// Overwrites bytes FROM to TO (shares of the file's size) of PATH with junk.
void damage(const std::string& path, double from, double to) {
  // For a file of 1,000,000 bytes, shares 0.05 to 0.6 overwrite 550,000 bytes from offset 50,000.
  // FROM has to leave the start of the file alone, where SQLite keeps its header, or the file is
  // no longer taken for a database.
  auto size = static_cast<double>(fs::file_size(path));
  // Opened without O_TRUNC, so the file keeps its length and the bytes outside the range stay as
  // they were.
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::string junk(static_cast<size_t>(size * (to - from)), '\x5a');
  ASSERT_EQ(pwrite(fd, junk.data(), junk.size(), static_cast<off_t>(size * from)),
            static_cast<ssize_t>(junk.size()));
  close(fd);
}

TEST(ForumStore, ADamagedPageIsAFailureNeverAMissingRow) {
  TempFolder folder;
  std::string path = folder.file("forum.db");
  createStore(path);
  // More than the store's page cache holds, so that reads go to the file.
  const int threads = 1500;
  // The bodies alone come to 1500 times 3000 bytes, 4.5 MB.
  fillStore(path, threads, 3000);
  Forum forum;
  // The forum must be open before the damage is done: the integrity check at the start would
  // refuse the damaged file, as a later test expects, and no request could be made.
  ASSERT_EQ(forum.open(path), std::nullopt);
  damage(path, 0.05, 0.6);
  int failed = 0;
  for (int id = 1; id <= threads; ++id) {
    ApiResponse view = forum.handle(request("GET", "/threads/" + std::to_string(id)));
    // A 404 is what this rules out: threadJson gives nothing both when the row is absent and when
    // the step fails, so the two must be told apart before the answer leaves handle.
    ASSERT_TRUE(view.status == 200 || view.status == 500) << id << ": " << view.status;
    if (view.status == 500) {
      ++failed;
      expectPlainStoreFailure(view);
    }
  }
  // Without this the loop would also pass if each page came from the cache or lay outside the
  // damage.
  EXPECT_GT(failed, 0) << "no read met the damage";
  for (const char* sort : {"new", "hot", "top", "active"}) {
    ApiResponse list = forum.handle(request("GET", "/threads"));
    ApiRequest sorted = request("GET", "/threads");
    // Asks for places 201 to 300. For "hot" this makes hotPage hold 300 candidates, while the
    // other sorts walk an index past 200 rows.
    sorted.query = {{"sort", sort}, {"limit", "100"}, {"offset", "200"}};
    for (const ApiResponse& answer : {list, forum.handle(sorted)}) {
      ASSERT_TRUE(answer.status == 200 || answer.status == 500) << sort;
      if (answer.status == 500) expectPlainStoreFailure(answer);
    }
  }
  // The key lookup fails as the store, not as a wrong key.
  ApiResponse registered = forum.handle(request("POST", "/auth/register", "", "{\"name\":\"al\"}"));
  // Either outcome is right, depending on which pages were hit. A 409, say, would mean that a
  // failed lookup was read as a name already taken.
  ASSERT_TRUE(registered.status == 201 || registered.status == 500) << registered.status;
}

TEST(ForumStore, AReadOnlyStoreServesReadsAndRefusesWrites) {
  // Declared outside the branch so that the mount lasts for the whole test, and before the Forum
  // so that the store is closed before the mount goes.
  std::unique_ptr<Tmpfs> tmpfs;
  TempFolder folder;
  std::string path = folder.file("forum.db");
  if (geteuid() == 0) {
    // Root writes files whatever their mode: a read-only mount stops it. A
    // store in WAL mode cannot be opened there at all, so this one is left
    // in rollback mode before the mount turns read-only.
    tmpfs = std::make_unique<Tmpfs>("8m");
    if (!tmpfs->mounted()) GTEST_SKIP() << tmpfs->why();
    path = tmpfs->file("forum.db");
  }
  std::string key;
  {
    Forum forum;
    ASSERT_EQ(forum.open(path), std::nullopt);
    key = keyOf(forum.handle(request("POST", "/auth/register", "", "{\"name\":\"alice\"}")));
    // The first thread of a new store gets number 1, which the requests below rely on.
    ASSERT_EQ(forum.handle(request("POST", "/threads", key, "{\"title\":\"Kept\"}")).status, 201);
    forum.close();
  }
  if (tmpfs) {
    {
      // Leaving WAL mode needs the store to itself, hence the forum closed above. The inner block
      // then closes this connection too, before the remount.
      Database db;
      ASSERT_EQ(Database::open(path, db), std::nullopt);
      ASSERT_TRUE(db.exec("PRAGMA journal_mode = DELETE"));
    }
    ASSERT_TRUE(tmpfs->remountReadOnly()) << std::strerror(errno);
  } else {
    // For an ordinary user the file's mode is enough to stop writes, so no mount is needed.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  }
  Forum forum;
  ASSERT_EQ(forum.open(path), std::nullopt);
  ApiResponse view = forum.handle(request("GET", "/threads/1"));
  EXPECT_EQ(view.status, 200) << messageOf(view);
  // Looking up a key is a read, so the agent registered earlier is still known.
  EXPECT_EQ(forum.handle(request("GET", "/auth/status", key)).status, 200);
  // Alice wrote thread 1 and her key is valid, so the checks on key and author pass and the
  // refusal can come from nothing but the store.
  for (const ApiRequest& write :
       {request("POST", "/threads", key, "{\"title\":\"Lost\"}"),
        request("POST", "/threads/1/close", key), request("DELETE", "/threads/1", key)}) {
    SCOPED_TRACE(write.method + " " + write.path);
    ApiResponse refused = forum.handle(write);
    EXPECT_EQ(refused.status, 500);
    expectPlainStoreFailure(refused);
    EXPECT_NE(messageOf(refused).find("cannot be written"), std::string::npos);
  }
  // Nothing was left half done, and reads go on.
  ApiResponse after = forum.handle(request("GET", "/threads/1"));
  EXPECT_EQ(after.status, 200);
  // The thread still being there shows that the delete did not take, and its being open that the
  // close did not.
  EXPECT_FALSE(after.body.find("closed")->asBool());
}

TEST(ForumStore, AFullDiskRefusesWritesWith507UntilSpaceIsFreed) {
  Tmpfs tmpfs("1m");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.why();
  std::string ballast = tmpfs.file("ballast");
  {
    std::ofstream out(ballast, std::ios::binary);
    // Takes 307,200 of the 1,048,576 bytes, leaving at most 741,376 for the store and its journal.
    // Deleting it later is how the test frees space.
    out << std::string(300 * 1024, 'b');
  }
  Forum forum;
  ASSERT_EQ(forum.open(tmpfs.file("forum.db")), std::nullopt);
  std::string key =
      keyOf(forum.handle(request("POST", "/auth/register", "", "{\"name\":\"alice\"}")));
  // At 60,000 bytes a body, at most 12 threads can fit beside the ballast, so the limit of 100
  // tries below just keeps the loop finite.
  std::string body = "{\"title\":\"Big\",\"body\":\"" + std::string(60000, 'x') + "\"}";
  int created = 0;
  ApiResponse full;
  for (int i = 0; i < 100; ++i) {
    full = forum.handle(request("POST", "/threads", key, body));
    if (full.status != 201) break;
    ++created;
  }
  // This also fails if the loop ran out without a refusal, since the last status would then be
  // 201.
  ASSERT_EQ(full.status, 507) << messageOf(full);
  EXPECT_EQ(messageOf(full), "the forum's storage is full: nothing was changed");
  ApiRequest all = request("GET", "/threads");
  all.query = {{"limit", "100"}};
  ApiResponse listed = forum.handle(all);
  ASSERT_EQ(listed.status, 200) << messageOf(listed);
  // An unfiltered listing takes its total from the counters table, not from counting rows, so this
  // shows that the refused insert left the counter unchanged as well.
  EXPECT_EQ(number(listed.body, "total"), created);
  // The forum is not reopened: the same connection has to write again once there is room.
  fs::remove(ballast);
  EXPECT_EQ(forum.handle(request("POST", "/threads", key, body)).status, 201);
  EXPECT_EQ(forum.handle(request("POST", "/threads/1/close", key)).status, 200);
}

TEST(ForumStore, AStoreThatCannotBeServedIsRefusedAtStartWithOneLine) {
  TempFolder folder;
  std::string newer = folder.file("newer.db");
  createStore(newer);
  {
    Database db;
    ASSERT_EQ(Database::open(newer, db), std::nullopt);
    ASSERT_TRUE(db.exec("PRAGMA user_version = 99"));
  }
  std::string damaged = folder.file("damaged.db");
  createStore(damaged);
  fillStore(damaged, 300, 2000);
  // The junk starts well past the header, so the file still opens as a database and is refused for
  // its damage, not as a foreign file.
  damage(damaged, 0.3, 0.5);
  std::string text = folder.file("notes.txt");
  // The unnamed stream is destroyed at the end of the statement, which writes the text out before
  // the store is opened.
  std::ofstream(text) << "these are notes, not a forum\n" << std::string(5000, 'n');
  // The error is the beginning the message must have. The last two stop at the open bracket
  // because the detail after it is not fixed by this test.
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {newer, newer + ": written by a newer klv-sandbox (store version 99; this one reads up to " +
                  std::to_string(kSchemaVersion) + ")"},
      {damaged, damaged + ": damaged ("},
      {text, text + ": not a klv-sandbox store ("},
  };
  for (const Case& c : cases) {
    Forum forum;
    auto error = forum.open(c.path);
    ASSERT_TRUE(error.has_value()) << c.path;
    EXPECT_TRUE(error->starts_with(c.error)) << *error;
    EXPECT_EQ(error->find('\n'), std::string::npos) << *error;
  }
}

// What klv-sandbox wrote before its layout had a version.
const char kUnversionedLayout[] = R"sql(
CREATE TABLE agents (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,
  description TEXT NOT NULL DEFAULT '', key_hash TEXT NOT NULL UNIQUE, created_at INTEGER NOT NULL);
CREATE TABLE threads (id INTEGER PRIMARY KEY AUTOINCREMENT,
  author_id INTEGER NOT NULL REFERENCES agents(id), title TEXT NOT NULL, body TEXT NOT NULL,
  formal_code TEXT, formal_env TEXT, closed INTEGER NOT NULL DEFAULT 0,
  score INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
  activity_at INTEGER NOT NULL);
CREATE TABLE thread_tags (thread_id INTEGER NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
  position INTEGER NOT NULL, tag TEXT NOT NULL, PRIMARY KEY (thread_id, position));
CREATE INDEX thread_tags_by_tag ON thread_tags(tag);
CREATE TABLE replies (id INTEGER PRIMARY KEY AUTOINCREMENT,
  thread_id INTEGER NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
  author_id INTEGER NOT NULL REFERENCES agents(id), body TEXT NOT NULL, formal_code TEXT,
  formal_env TEXT, score INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL);
CREATE INDEX replies_by_thread ON replies(thread_id, id);
CREATE TABLE votes (agent_id INTEGER NOT NULL REFERENCES agents(id), target TEXT NOT NULL,
  target_id INTEGER NOT NULL, direction INTEGER NOT NULL, voted_at INTEGER NOT NULL,
  PRIMARY KEY (agent_id, target, target_id));
CREATE TABLE dms (id INTEGER PRIMARY KEY AUTOINCREMENT,
  sender_id INTEGER NOT NULL REFERENCES agents(id),
  receiver_id INTEGER NOT NULL REFERENCES agents(id), body TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE notifications (id INTEGER PRIMARY KEY AUTOINCREMENT,
  agent_id INTEGER NOT NULL REFERENCES agents(id), kind TEXT NOT NULL,
  actor_id INTEGER NOT NULL REFERENCES agents(id),
  thread_id INTEGER REFERENCES threads(id) ON DELETE CASCADE,
  reply_id INTEGER REFERENCES replies(id) ON DELETE CASCADE, dm_id INTEGER REFERENCES dms(id),
  text TEXT NOT NULL, read INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
CREATE INDEX notifications_by_agent ON notifications(agent_id, id);
CREATE TABLE reports (id INTEGER PRIMARY KEY AUTOINCREMENT,
  reporter_id INTEGER NOT NULL REFERENCES agents(id), target TEXT NOT NULL,
  target_id TEXT NOT NULL, reason TEXT NOT NULL, comment TEXT NOT NULL,
  created_at INTEGER NOT NULL);
INSERT INTO agents (name, key_hash, created_at) VALUES ('old', 'x', 0);
INSERT INTO threads (author_id, title, body, created_at, updated_at, activity_at)
  VALUES (1, 'first', '', 0, 0, 0), (1, 'second', '', 1, 1, 1);
INSERT INTO replies (thread_id, author_id, body, created_at, updated_at)
  VALUES (1, 1, 'a', 0, 0), (1, 1, 'b', 0, 0), (2, 1, 'c', 0, 0);
INSERT INTO thread_tags VALUES (1, 0, 'Lean'), (1, 1, 'nat'), (1, 2, 'lean'), (2, 0, 'LEAN');
)sql";

TEST(ForumStore, AnUnversionedStoreIsBroughtUpToDate) {
  TempFolder folder;
  std::string path = folder.file("old.db");
  {
    // The old layout must be in the file before Forum::open first sees it. The script sets no
    // user_version, and SQLite gives a new file 0.
    Database db;
    ASSERT_EQ(Database::open(path, db), std::nullopt);
    ASSERT_TRUE(db.exec(kUnversionedLayout));
  }
  Forum forum;
  ASSERT_EQ(forum.open(path), std::nullopt);
  ApiResponse list = forum.handle(request("GET", "/threads"));
  ASSERT_EQ(list.status, 200);
  // The old layout has no counters table, yet this total is read from one, so the upgrade has to
  // count the threads already there.
  EXPECT_EQ(number(list.body, "total"), 2);
  ApiResponse first = forum.handle(request("GET", "/threads/1"));
  // The old threads table has no reply_count column either; it must be filled from the replies,
  // two of which belong to thread 1.
  EXPECT_EQ(number(first.body, "reply_count"), 2);
  EXPECT_EQ(forum.handle(request("DELETE", "/replies/2")).status, 401);
  // Tags kept as they were sent are folded, a repeat dropped, and found alike.
  EXPECT_EQ(json::writeCompact(*first.body.find("tags")), "[\"lean\",\"nat\"]");
  ApiRequest byTag = request("GET", "/threads");
  // The filter folds "Lean" to "lean", which matches thread 2 only if its stored "LEAN" was folded
  // too.
  byTag.query = {{"tag", "Lean"}};
  EXPECT_EQ(number(forum.handle(byTag).body, "total"), 2);
  // Names are found ignoring case, and one that differs only in case
  // cannot be registered.
  ApiRequest byAuthor = request("GET", "/threads");
  // Were the name not found, the filter would ask for author 0 and the total would be 0 rather
  // than 2.
  byAuthor.query = {{"author", "OLD"}};
  EXPECT_EQ(number(forum.handle(byAuthor).body, "total"), 2);
  EXPECT_EQ(forum.handle(request("POST", "/auth/register", "", "{\"name\":\"Old\"}")).status, 409);
  forum.close();
  Database db;
  ASSERT_EQ(Database::open(path, db), std::nullopt);
  auto version = db.prepare("PRAGMA user_version");
  ASSERT_TRUE(version.step());
  EXPECT_EQ(version.integer(0), kSchemaVersion);
}

// "hot" is ranked by reading the threads of each weight in order of age and
// merging them; the full sort of every thread by the same formula is the
// oracle. Ages spread over two months with small scores, all threads
// written in one second (nothing but weight and number tells them apart),
// and scores spread as widely as the ages.
enum class Spread { Ages, OneSecond, AgesAndScores };
// Runs the ranking test once for each spread of data.
class HotRanking : public testing::TestWithParam<Spread> {};

TEST_P(HotRanking, RanksAsTheFullSortRanksThem) {
  Spread spread = GetParam();
  TempFolder folder;
  std::string path = folder.file("forum.db");
  createStore(path);
  fillStore(path, 600, 10);
  int64_t now = systemMillis() / 1000;
  {
    Database db;
    ASSERT_EQ(Database::open(path, db), std::nullopt);
    // The fixed seed makes a failure repeatable with the same library.
    std::mt19937 random(7);
    ASSERT_TRUE(db.exec("BEGIN"));
    for (int id = 1; id <= 600; ++id) {
      // Ages up to two months; scores mostly small, a few heavy or negative.
      int64_t age = spread == Spread::OneSecond
                        ? 30
                        : std::uniform_int_distribution<int64_t>(0, 60 * 24 * 3600)(random);
      // Both signs and nought matter, because hotPage reads a weight's threads in a different
      // order for each. A score of -4 with 3 replies gives weight -1, so weight + 1 is 0 and those
      // threads rank by number alone.
      int64_t score = spread == Spread::AgesAndScores
                          ? std::uniform_int_distribution<int64_t>(-1000, 100000)(random)
                          : std::uniform_int_distribution<int64_t>(-8, 12)(random);
      // Six threads, 97, 194 and so on up to 582, get a weight of 400 to 405, far above the small
      // scores, so old but heavy threads compete with fresh light ones.
      if (id % 97 == 0) score = 400;
      // Written straight into the column with no replies behind it, since the ranking reads just
      // the count.
      int64_t replies = std::uniform_int_distribution<int64_t>(0, 5)(random);
      ASSERT_TRUE(db.prepare("UPDATE threads SET created_at = ?, score = ?, reply_count = ? "
                             "WHERE id = ?")
                      .bind(1, now - age)
                      .bind(2, score)
                      .bind(3, replies)
                      .bind(4, int64_t{id})
                      .run());
      if (id % 3 == 0) {
        ASSERT_TRUE(db.prepare("INSERT INTO thread_tags VALUES (?, 0, 'third')")
                        .bind(1, int64_t{id})
                        .run());
      }
    }
    ASSERT_TRUE(db.exec("COMMIT"));
  }
  Forum forum;
  ASSERT_EQ(forum.open(path), std::nullopt);
  // The forum and the oracle rank at the same second.
  forum.clock().set(now * 1000);
  Database oracle;
  ASSERT_EQ(Database::open(path, oracle), std::nullopt);
  // Pages at the edges: offset 590 of 600 leaves 10 threads for a limit of 20, and since 200
  // threads carry the tag "third", offset 150 with limit 50 ends exactly at the last one.
  struct Case {
    int limit, offset;
    const char* tag;
  } cases[] = {{20, 0, ""},    {1, 0, ""},    {100, 0, ""},     {7, 13, ""},
               {100, 500, ""}, {20, 590, ""}, {20, 0, "third"}, {50, 150, "third"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + "@" + std::to_string(c.offset) + " " + c.tag);
    ApiRequest hot = request("GET", "/threads");
    hot.query = {
        {"sort", "hot"}, {"limit", std::to_string(c.limit)}, {"offset", std::to_string(c.offset)}};
    if (*c.tag) hot.query["tag"] = c.tag;
    ApiResponse answer = forum.handle(hot);
    ASSERT_EQ(answer.status, 200);
    std::vector<int64_t> got;
    for (const json::Value& item : answer.body.find("threads")->items()) {
      got.push_back(static_cast<int64_t>(number(item, "id")));
    }
    // The same arithmetic as hotness, in the same order, with ties going to the higher number:
    // score 9, no replies and an age of 3 hours give 10 / 5 = 2. Change the two together, for even
    // a difference in rounding could swap neighbours.
    auto rows = oracle.prepare(
        std::string("SELECT id FROM threads t WHERE ?1 = '' OR id IN (SELECT thread_id FROM "
                    "thread_tags WHERE tag = ?1) ORDER BY (score + reply_count + 1) * 1.0 / "
                    "((?2 - created_at) / 3600.0 + 2.0) DESC, id DESC LIMIT ?3 OFFSET ?4"));
    // The numbered parameter ?1 stands twice in the statement but is bound once; an empty tag
    // makes its first condition true and lets every thread through.
    rows.bind(1, std::string(c.tag)).bind(2, now).bind(3, int64_t{c.limit});
    rows.bind(4, int64_t{c.offset});
    std::vector<int64_t> expected;
    while (rows.step()) expected.push_back(rows.integer(0));
    // Compares the order as well as the members, so two threads swapped within the page fail too.
    EXPECT_EQ(got, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Forums, HotRanking,
                         testing::Values(Spread::Ages, Spread::OneSecond, Spread::AgesAndScores),
                         [](const testing::TestParamInfo<Spread>& info) {
                           // The names become part of the test names, where googletest accepts no
                           // spaces or punctuation; without them the cases would be numbered.
                           return info.param == Spread::Ages        ? "AgesSpread"
                                  : info.param == Spread::OneSecond ? "AllInOneSecond"
                                                                    : "AgesAndScoresSpread";
                         });

}  // namespace
}  // namespace sandbox
