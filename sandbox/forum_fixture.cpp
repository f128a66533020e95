// Fixtures: the whole forum as one JSON document, loaded in place of what
// the forum holds (--seed, POST /_sandbox/fixture) and written from it
// (GET /_sandbox/fixture), so that a state can be saved and loaded again.
//
// The document (every member optional but the names the items need):
//   agents         [{id, name, key | key_sha256, description, claimed,
//                    claimed_at, created_at}]
//   threads        [{id, author, title, body, tags, formal: {code, env},
//                    closed, created_at, updated_at, last_activity_at}]
//   replies        [{id, thread_id, author, body, formal, created_at,
//                    updated_at}]
//   votes          [{agent, target: "thread" | "reply", target_id,
//                    direction: 1 | -1, voted_at}]
//   dms            [{id, sender, receiver, body, created_at}]
//   notifications  [{id, agent, kind, actor, thread_id, reply_id, dm_id,
//                    text, read, created_at}]
//   reports        [{id, reporter, target, target_id, reason, comment,
//                    created_at}]
//   issued         {threads, replies, dms, ...}: the last number each kind
//                  has issued, so that a deleted item's number stays unused
//   fixture_version 1
// Items name agents by name and each other by number; a number left out is
// the next free one. Times are RFC 3339 and default to the forum's clock;
// a thread's last activity defaults to its newest reply. Scores follow from
// the votes and reply counts from the replies; a fixture's replies and
// messages notify nobody: it lists the notifications it wants.
//
// Keys: the store keeps only the SHA-256 digest of each key, so an export
// can hold no key, only "key_sha256", the digest; loading that back gives
// the agents the very keys they had, and the file reveals none of them (a
// fixture's own short keys could be guessed from it: they are test keys).
// A fixture written by hand gives "key", the key itself, at least 8
// printable characters; an agent given neither gets a key nobody knows.
#include <map>
#include <set>
#include <tuple>

#include "sandbox/api_key.h"
#include "sandbox/content.h"
#include "sandbox/forum.h"
#include "sandbox/object_reader.h"
#include "sandbox/schema.h"
#include "sandbox/timestamp.h"
#include "text/ascii.h"

namespace sandbox {
namespace {

using Kind = json::Value::Kind;

constexpr int64_t kFixtureVersion = 1;
constexpr size_t kMinKeyLength = 8;
constexpr size_t kMaxKeyLength = 200;
// The numbered kinds, their tables and members, in the order they load.
constexpr std::pair<const char*, const char*> kNumbered[] = {
    {"agents", "agents"},
    {"threads", "threads"},
    {"replies", "replies"},
    {"dms", "dms"},
    {"notifications", "notifications"},
    {"reports", "reports"},
};

// Why KEY cannot be a fixture's key, if it cannot: a header must carry it.
std::optional<std::string> keyProblem(const std::string& key) {
  if (key.size() < kMinKeyLength || key.size() > kMaxKeyLength) {
    return "must be " + std::to_string(kMinKeyLength) + " to " + std::to_string(kMaxKeyLength) +
           " characters long";
  }
  for (unsigned char c : key) {
    // Codes 0x21 to 0x7e pass; blanks, control characters, DEL and bytes beyond ASCII do not.
    if (c <= ' ' || c >= 0x7f) return "must be printable ASCII without blanks";
  }
  return std::nullopt;
}

// A SHA-256 digest is 32 bytes, hence 64 digits. Upper case is refused because digests are
// compared as text, where a second spelling would pass for another key.
bool isDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The items of member KEY of the document: an array of objects, or why not.
const std::vector<json::Value>* itemsOf(ObjectReader& document, const char* key) {
  // A missing member reads as an empty list, static so that the pointer outlives the call. A null
  // pointer means that the problem is noted in DOCUMENT.
  static const std::vector<json::Value> kNone;
  const json::Value* member = document.any(key);
  if (!member) return &kNone;
  if (member->kind() != Kind::Array) {
    document.fail(key, "must be an array");
    return nullptr;
  }
  return &member->items();
}

// Loads one document into an emptied store, inside its transaction: every
// check names the item it fails on.
class Loader {
 public:
  // NOW is read once by the caller, so all items that leave out their times share the same one.
  Loader(Database& db, int64_t now) : db_(db), now_(now) {}

  // Returns the first problem found. Nothing is returned on success but also when the store fails,
  // since stored() sets no problem; the caller must therefore ask storeFailed() before it trusts
  // an empty result.
  std::optional<std::string> load(const json::Value& fixture) {
    ObjectReader document(fixture, "");
    document.integer("fixture_version", 1, kFixtureVersion);
    const json::Value* issued = document.any("issued");
    struct Part {
      const char* key;
      bool (Loader::*load)(const json::Value&, const std::string&);
    };
    // The order matters: items may refer only to what is loaded before them. Everything names
    // agents, replies need their threads, votes need both, and notifications may point at threads,
    // replies and messages.
    const Part parts[] = {
        {"agents", &Loader::agent},   {"threads", &Loader::thread},
        {"replies", &Loader::reply},  {"votes", &Loader::vote},
        {"dms", &Loader::dm},         {"notifications", &Loader::notification},
        {"reports", &Loader::report},
    };
    std::vector<const std::vector<json::Value>*> lists;
    // All lists are looked up before the first insert, so a member that is no array fails the load
    // early. The null pointers itemsOf then leaves in LISTS are not reached, as the next line
    // returns.
    for (const Part& part : parts) lists.push_back(itemsOf(document, part.key));
    if (document.problem()) return document.problem();
    for (size_t p = 0; p < std::size(parts); ++p) {
      const Part& part = parts[p];
      for (size_t i = 0; i < lists[p]->size(); ++i) {
        // The first item that fails ends the load. Its siblings are not tried, and what was
        // inserted before it is left to the caller's transaction.
        if (!(this->*part.load)((*lists[p])[i], elementAt(part.key, i))) return problem_;
      }
      // Runs once the last reply is in, even when the fixture has none, because only then is each
      // thread's newest reply known.
      if (part.load == &Loader::reply && !settleActivity()) return problem_;
    }
    // Comes last, when the inserts have already moved the sequences, so that the larger of the two
    // numbers can be kept.
    if (issued && !setIssued(*issued)) return problem_;
    return std::nullopt;
  }

  const std::map<std::string, int64_t>& counts() const { return counts_; }
  // Whether the store failed under the load (the forum answers that).
  bool storeFailed() const { return storeFailed_; }

 private:
  // Keeps the first problem and drops later ones. It returns false so that a loader can report and
  // stop in one statement.
  bool fail(std::string message) {
    if (!problem_) problem_ = std::move(message);
    return false;
  }
  bool failed(ObjectReader& in) {
    if (in.problem()) return fail(*in.problem());
    return false;
  }
  // A store failure inside the load: the caller answers it.
  bool stored(bool ok) {
    if (!ok) storeFailed_ = true;
    return ok;
  }
  // The number an item takes (ID when given), checked against those taken.
  bool number(ObjectReader& in, const char* table, std::optional<int64_t>& id) {
    // The upper bound is 2^53, up to which a double holds every integer exactly, so numbers
    // survive JSON readers that use doubles.
    id = in.integer("id", 1, int64_t{1} << 53);
    // A given number is claimed here, before the insert, and took() adds those the store chose. If
    // the first reply gives none and gets 1, a second reply with "id": 1 is refused as used twice.
    if (id && !taken_[table].insert(*id).second) {
      in.fail("id", std::to_string(*id) + " is used twice");
    }
    return in.ok();
  }
  // Must follow the item's own insert directly: a further insert, such as a claim or a tag, could
  // change what lastInsertId() gives.
  void took(const char* table, const std::string& kind) {
    taken_[table].insert(db_.lastInsertId());
    ++counts_[kind];
  }
  // The agent named by member KEY, which must be one of the fixture's.
  std::optional<int64_t> agentNamed(ObjectReader& in, const char* key, bool required) {
    auto name = in.string(key);
    if (!name) {
      // A missing required name always leaves a problem in the reader, this one or an earlier one.
      // Loaders can therefore dereference the result once they have checked in.problem().
      if (required && in.ok()) in.fail(key, "is required");
      return std::nullopt;
    }
    // Names are looked up in lower case, as agent() stores them, so "Ada" and "ada" name the same
    // agent.
    auto found = agents_.find(text::asciiLowerCase(*name));
    if (found == agents_.end()) {
      in.fail(key, "no agent of the fixture is named \"" + *name + "\"");
      return std::nullopt;
    }
    return found->second;
  }
  // The item of TABLE numbered by member KEY, which must be the fixture's.
  std::optional<int64_t> itemNumbered(ObjectReader& in, const char* key, const char* table,
                                      const char* kind, bool required) {
    auto id = in.integer(key, 1, int64_t{1} << 53);
    if (!id) {
      if (required && in.ok()) in.fail(key, "is required");
      return std::nullopt;
    }
    // taken_ holds given and store-chosen numbers alike, so an item may be referred to by a number
    // it did not state.
    if (!taken_[table].count(*id)) {
      in.fail(key,
              std::string("no ") + kind + " of the fixture has the number " + std::to_string(*id));
      return std::nullopt;
    }
    return id;
  }
  std::optional<Formal> formal(ObjectReader& in) {
    const json::Value* member = in.any("formal");
    if (!member) return std::nullopt;
    std::optional<Formal> formal;
    if (auto problem = readFormal(*member, formal)) in.fail("", *problem);
    return formal;
  }

  // Reads all members first and checks the reader once, as the other loaders do; the values are
  // used only after that. The rules the reader does not know follow.
  bool agent(const json::Value& item, const std::string& where) {
    ObjectReader in(item, where);
    std::optional<int64_t> id;
    number(in, "agents", id);
    auto name = in.string("name");
    auto key = in.string("key");
    auto digest = in.string("key_sha256");
    auto description = in.string("description");
    auto claimed = in.flag("claimed");
    auto claimedAt = in.time("claimed_at");
    auto createdAt = in.time("created_at");
    if (in.problem()) return failed(in);
    if (!name) return fail(in.at("name") + ": is required");
    if (auto problem = agentNameProblem(*name)) return fail(in.at("name") + ": " + *problem);
    // Reserves the name with 0 as a placeholder; the real number replaces it after the insert. Any
    // failure in between ends the whole load, so no other item meets the 0.
    if (!agents_.emplace(text::asciiLowerCase(*name), 0).second) {
      return fail(in.at("name") + ": \"" + *name +
                  "\" is taken (names are compared ignoring case)");
    }
    std::string hash;
    if (key && digest) return fail(where + ": give key or key_sha256, not both");
    if (key) {
      if (auto problem = keyProblem(*key)) return fail(in.at("key") + ": " + *problem);
      hash = hashApiKey(*key);
    } else if (digest) {
      if (!isDigest(*digest)) {
        return fail(in.at("key_sha256") + ": must be 64 lower-case hexadecimal digits");
      }
      hash = *digest;
    } else {
      auto fresh = newApiKey();
      if (!fresh) return fail("the system gives no randomness for a new key");
      hash = hashApiKey(*fresh);
    }
    // Keys are compared as digests, so an agent giving "key" also clashes with one that gives the
    // digest of that same key.
    if (!hashes_.insert(hash).second) return fail(where + ": has the key of an earlier agent");
    auto insert = db_.prepare(
        "INSERT INTO agents (id, name, description, key_hash, created_at) VALUES (?, ?, ?, ?, ?)");
    // A null id makes SQLite choose the next free number.
    id ? insert.bind(1, *id) : insert.bindNull(1);
    insert.bind(2, *name).bind(3, description.value_or("")).bind(4, hash);
    if (!stored(insert.bind(5, createdAt.value_or(now_)).run())) return false;
    int64_t agentId = db_.lastInsertId();
    // Called before the claim below is inserted, while the last insert is still the agent's.
    took("agents", "agents");
    agents_[text::asciiLowerCase(*name)] = agentId;
    // A claimed_at is enough to make the agent claimed, even beside "claimed": false. "claimed":
    // true alone is dated with the load's time.
    if (claimed.value_or(false) || claimedAt) {
      auto claim = db_.prepare("INSERT INTO claims (agent_id, claimed_at) VALUES (?, ?)");
      if (!stored(claim.bind(1, agentId).bind(2, claimedAt.value_or(now_)).run())) return false;
    }
    return true;
  }

  bool thread(const json::Value& item, const std::string& where) {
    ObjectReader in(item, where);
    std::optional<int64_t> id;
    number(in, "threads", id);
    auto author = agentNamed(in, "author", true);
    auto title = in.string("title");
    auto body = in.string("body");
    auto tags = in.strings("tags");
    auto attachment = formal(in);
    auto closed = in.flag("closed");
    auto createdAt = in.time("created_at");
    auto updatedAt = in.time("updated_at");
    auto activityAt = in.time("last_activity_at");
    // Past this check author holds an agent, since agentNamed reports a missing or unknown one;
    // hence the plain dereference below.
    if (in.problem()) return failed(in);
    if (!title) return fail(in.at("title") + ": is required");
    if (auto problem = titleProblem(*title)) return fail(where + ": " + *problem);
    std::vector<std::string> tagList = tags.value_or(std::vector<std::string>{});
    if (auto problem = normaliseTags(tagList)) return fail(where + ": " + *problem);
    int64_t created = createdAt.value_or(now_);
    auto insert = db_.prepare(
        "INSERT INTO threads (id, author_id, title, body, closed, created_at, updated_at, "
        "activity_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    id ? insert.bind(1, *id) : insert.bindNull(1);
    insert.bind(2, *author).bind(3, *title).bind(4, body.value_or(""));
    insert.bind(5, int64_t{closed.value_or(false)}).bind(6, created);
    // Without a last_activity_at the creation time stands in for now, and the thread is put on
    // unsettled_ until the replies are loaded.
    insert.bind(7, updatedAt.value_or(created)).bind(8, activityAt.value_or(created));
    if (!stored(insert.run())) return false;
    int64_t threadId = db_.lastInsertId();
    took("threads", "threads");
    if (!activityAt) unsettled_.push_back(threadId);
    // The position keeps the order of the tags, which the rows alone would not.
    for (size_t i = 0; i < tagList.size(); ++i) {
      auto tag = db_.prepare("INSERT INTO thread_tags (thread_id, position, tag) VALUES (?, ?, ?)");
      if (!stored(
              tag.bind(1, threadId).bind(2, static_cast<int64_t>(i)).bind(3, tagList[i]).run())) {
        return false;
      }
    }
    // Stores the attachment alone. Its check is queued by checkLoaded once the whole fixture is
    // in.
    return stored(storeFormal(db_, "threads", threadId, attachment));
  }

  bool reply(const json::Value& item, const std::string& where) {
    ObjectReader in(item, where);
    std::optional<int64_t> id;
    number(in, "replies", id);
    // The thread must be in the fixture itself; the store was emptied before, so there are no
    // older threads to answer.
    auto thread = itemNumbered(in, "thread_id", "threads", "thread", true);
    auto author = agentNamed(in, "author", true);
    auto body = in.string("body");
    auto attachment = formal(in);
    auto createdAt = in.time("created_at");
    auto updatedAt = in.time("updated_at");
    if (in.problem()) return failed(in);
    // An empty body is accepted when there is an attachment, and a missing body counts as empty.
    if (body.value_or("").empty() && !attachment) {
      return fail(where + ": a reply needs a body or a formal attachment");
    }
    int64_t created = createdAt.value_or(now_);
    auto insert = db_.prepare(
        "INSERT INTO replies (id, thread_id, author_id, body, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    id ? insert.bind(1, *id) : insert.bindNull(1);
    insert.bind(2, *thread).bind(3, *author).bind(4, body.value_or(""));
    if (!stored(insert.bind(5, created).bind(6, updatedAt.value_or(created)).run())) return false;
    int64_t replyId = db_.lastInsertId();
    took("replies", "replies");
    return stored(storeFormal(db_, "replies", replyId, attachment));
  }

  // The last activity of each thread that did not give its own: its newest reply's.
  bool settleActivity() {
    for (int64_t id : unsettled_) {
      // A thread created at 100 with replies at 120 and 150 gets 150; with no replies, or only one
      // dated 90, it stays at 100. COALESCE is needed because MAX over no replies is null, and
      // SQLite's two-argument MAX gives null when either side is.
      auto update = db_.prepare(
          "UPDATE threads SET activity_at = MAX(created_at, COALESCE((SELECT MAX(created_at) "
          "FROM replies WHERE thread_id = ?1), created_at)) WHERE id = ?1");
      if (!stored(update.bind(1, id).run())) return false;
    }
    unsettled_.clear();
    return true;
  }

  bool vote(const json::Value& item, const std::string& where) {
    ObjectReader in(item, where);
    auto voter = agentNamed(in, "agent", true);
    auto target = in.string("target");
    auto direction = in.integer("direction", -1, 1);
    auto votedAt = in.time("voted_at");
    // A missing target also differs from both words and so gets this message.
    if (in.ok() && target != "thread" && target != "reply") {
      in.fail("target", "must be thread or reply");
    }
    bool onThread = target == "thread";
    auto targetId = itemNumbered(in, "target_id", onThread ? "threads" : "replies",
                                 onThread ? "thread" : "reply", true);
    if (in.problem()) return failed(in);
    const char* table = onThread ? "threads" : "replies";
    // The reader's range of -1 to 1 lets 0 through, so it is refused here together with a missing
    // direction.
    if (!direction || *direction == 0) return fail(in.at("direction") + ": must be 1 or -1");
    // The kind is part of the key: one agent may vote on thread 3 and on reply 3, but once on
    // each.
    if (!votes_.insert({*voter, *target, *targetId}).second) {
      return fail(where + ": the agent has voted on that " + *target + " already");
    }
    auto insert = db_.prepare(
        "INSERT INTO votes (agent_id, target, target_id, direction, voted_at) "
        "VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, *voter).bind(2, *target).bind(3, *targetId).bind(4, *direction);
    if (!stored(insert.bind(5, votedAt.value_or(now_)).run())) return false;
    // Adds each vote to its target's score, so two votes up and one down leave a new thread at 1.
    // The table name is one of two literals, not text from the fixture.
    auto score =
        db_.prepare(std::string("UPDATE ") + table + " SET score = score + ? WHERE id = ?");
    if (!stored(score.bind(1, *direction).bind(2, *targetId).run())) return false;
    // Votes have no number of their own, so they are counted here and not through took().
    ++counts_["votes"];
    return true;
  }

  bool dm(const json::Value& item, const std::string& where) {
    ObjectReader in(item, where);
    std::optional<int64_t> id;
    number(in, "dms", id);
    auto sender = agentNamed(in, "sender", true);
    auto receiver = agentNamed(in, "receiver", true);
    auto body = in.string("body");
    auto createdAt = in.time("created_at");
    if (in.problem()) return failed(in);
    // Compares agent numbers, not the names as written, so a different spelling in upper and lower
    // case does not slip past.
    if (*sender == *receiver) return fail(where + ": an agent sends no message to itself");
    if (body.value_or("").empty()) return fail(in.at("body") + ": must not be empty");
    auto insert = db_.prepare(
        "INSERT INTO dms (id, sender_id, receiver_id, body, created_at) VALUES (?, ?, ?, ?, ?)");
    id ? insert.bind(1, *id) : insert.bindNull(1);
    insert.bind(2, *sender).bind(3, *receiver).bind(4, *body);
    if (!stored(insert.bind(5, createdAt.value_or(now_)).run())) return false;
    took("dms", "dms");
    return true;
  }

  // The thread, reply and message are each optional, and are stored as null when absent. A number
  // that is given must still name an item of the fixture.
  bool notification(const json::Value& item, const std::string& where) {
    ObjectReader in(item, where);
    std::optional<int64_t> id;
    number(in, "notifications", id);
    auto agent = agentNamed(in, "agent", true);
    auto kind = in.string("kind");
    auto actor = agentNamed(in, "actor", true);
    auto thread = itemNumbered(in, "thread_id", "threads", "thread", false);
    auto reply = itemNumbered(in, "reply_id", "replies", "reply", false);
    auto dm = itemNumbered(in, "dm_id", "dms", "message", false);
    auto textMember = in.string("text");
    auto read = in.flag("read");
    auto createdAt = in.time("created_at");
    // After this line an empty thread, reply or dm means that the member was left out, as a wrong
    // number would have been reported here.
    if (in.problem()) return failed(in);
    if (kind.value_or("").empty()) return fail(in.at("kind") + ": is required");
    auto insert = db_.prepare(
        "INSERT INTO notifications (id, agent_id, kind, actor_id, thread_id, reply_id, dm_id, "
        "text, read, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    id ? insert.bind(1, *id) : insert.bindNull(1);
    insert.bind(2, *agent).bind(3, *kind).bind(4, *actor);
    thread ? insert.bind(5, *thread) : insert.bindNull(5);
    reply ? insert.bind(6, *reply) : insert.bindNull(6);
    dm ? insert.bind(7, *dm) : insert.bindNull(7);
    insert.bind(8, textMember.value_or("")).bind(9, int64_t{read.value_or(false)});
    if (!stored(insert.bind(10, createdAt.value_or(now_)).run())) return false;
    took("notifications", "notifications");
    return true;
  }

  bool report(const json::Value& item, const std::string& where) {
    ObjectReader in(item, where);
    std::optional<int64_t> id;
    number(in, "reports", id);
    auto reporter = agentNamed(in, "reporter", true);
    auto target = in.string("target");
    // Read without a fixed type, because both 12 and "12" are accepted below.
    const json::Value* targetId = in.any("target_id");
    auto reason = in.string("reason");
    auto comment = in.string("comment");
    auto createdAt = in.time("created_at");
    if (in.problem()) return failed(in);
    if (target != "thread" && target != "reply" && target != "dm") {
      return fail(in.at("target") + ": must be thread, reply or dm");
    }
    // A report may name what was deleted since: its number need not name anything now.
    std::optional<int64_t> number;
    // Text goes through parseId and a number through the same range as other ids. Either failure
    // leaves the number empty, as does a missing member, and all three get the one message that
    // follows.
    if (targetId) {
      number = targetId->kind() == Kind::String ? parseId(targetId->asString())
                                                : integralValue(*targetId, 1, int64_t{1} << 53);
    }
    if (!number) return fail(in.at("target_id") + ": must be a positive integer");
    static const std::set<std::string, std::less<>> kReasons = {"spam", "off-topic", "abuse",
                                                                "other"};
    if (!reason || !kReasons.count(*reason)) {
      return fail(in.at("reason") + ": must be one of spam, off-topic, abuse, other");
    }
    auto insert = db_.prepare(
        "INSERT INTO reports (id, reporter_id, target, target_id, reason, comment, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    id ? insert.bind(1, *id) : insert.bindNull(1);
    // The number is stored as text, which exportFixture parses back.
    insert.bind(2, *reporter).bind(3, *target).bind(4, std::to_string(*number)).bind(5, *reason);
    if (!stored(insert.bind(6, comment.value_or("")).bind(7, createdAt.value_or(now_)).run())) {
      return false;
    }
    took("reports", "reports");
    return true;
  }

  // Raises each kind's last issued number to the one the fixture gives.
  bool setIssued(const json::Value& issued) {
    ObjectReader in(issued, "issued");
    for (auto [member, table] : kNumbered) {
      // Zero is allowed, unlike for ids: it says that the kind has issued nothing yet.
      auto last = in.integer(member, 0, int64_t{1} << 53);
      if (!last) continue;
      // Taking the larger value keeps the next number clear of loaded items: with a reply 9
      // loaded, an issued 5 leaves 9, while an issued 12 makes the next reply 13.
      auto update = db_.prepare("UPDATE sqlite_sequence SET seq = MAX(seq, ?) WHERE name = ?");
      if (!stored(update.bind(1, *last).bind(2, table).run())) return false;
      // SQLite adds a table's row to sqlite_sequence at its first insert, so a kind without items
      // has none to update and gets one here.
      if (db_.changes() == 0) {
        auto insert = db_.prepare("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)");
        if (!stored(insert.bind(1, table).bind(2, *last).run())) return false;
      }
    }
    // Checked after the loop: a bad member reads as empty and is skipped there, and the load fails
    // here as a whole.
    if (in.problem()) return failed(in);
    return true;
  }

  Database& db_;
  const int64_t now_;
  std::optional<std::string> problem_;
  bool storeFailed_ = false;
  std::map<std::string, int64_t> agents_;  // by lower-case name
  // Digests of the keys loaded so far, whether given, computed or made up.
  std::set<std::string> hashes_;
  std::map<std::string, std::set<int64_t>> taken_;  // numbers by table
  // Agent, target kind and target number of each vote so far.
  std::set<std::tuple<int64_t, std::string, int64_t>> votes_;
  // Threads that gave no last_activity_at, waiting for settleActivity.
  std::vector<int64_t> unsettled_;
  // Items loaded by member name, for the answer of loadFixture.
  std::map<std::string, int64_t> counts_;
};

}  // namespace

// Deletes the rows of every table and restarts all numbering. It must run inside a write
// transaction: SQLite drops the deferral of foreign keys when the transaction ends, and without it
// the order of the deletions would matter.
bool Forum::emptyStore() {
  // Foreign keys are checked at the commit, when nothing refers to anything.
  if (!db_.exec("PRAGMA defer_foreign_keys = ON")) return false;
  std::vector<std::string> tables;
  // SQLite's own tables are left out, and so is counters, whose rows must stay; they are set to
  // zero below.
  auto list = db_.prepare(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
      "AND name != 'counters'");
  while (list.step()) tables.push_back(list.text(0));
  if (!list.ok()) return false;
  for (const std::string& table : tables) {
    // The names are the schema's own, never a client's.
    if (!db_.prepare("DELETE FROM \"" + table + "\"").run()) return false;
  }
  // Clearing sqlite_sequence makes the next item of each kind number 1 again.
  return db_.exec("DELETE FROM sqlite_sequence; UPDATE counters SET value = 0;");
}

// Empties, loads and queues checks in one write transaction. Each failure returns before the
// commit, so a fixture with a mistake in its last item does not take effect in part.
ApiResponse Forum::loadFixture(const json::Value& fixture) {
  std::lock_guard lock(mutex_);
  db_.clearFailure();
  Transaction transaction(db_, Transaction::Kind::Write);
  // Done with mutex_ held: agentNameOf fills the cache under the same mutex, so no name from the
  // old store can get in between this and the commit.
  forgetKeyNames();
  if (!transaction.begun() || !emptyStore()) return storeFailure();
  Loader loader(db_, clock_.nowSeconds());
  auto problem = loader.load(fixture);
  // Asked before PROBLEM, which is empty when the store failed and would otherwise look like
  // success.
  if (loader.storeFailed() || db_.failure()) return storeFailure();
  if (problem) return failure(400, "the fixture cannot be loaded: " + *problem);
  // The checks are queued in the same transaction, so the attachments and their checks are
  // committed together.
  if (!checkLoaded() || !transaction.commit()) return storeFailure();
  generation_.fetch_add(1);
  json::Value counts = json::Value::object();
  // Starts every kind at zero, so that the answer also names those the fixture did not have; the
  // loader's counts then overwrite these.
  for (auto [member, table] : kNumbered) counts.set(member, int64_t{0});
  counts.set("votes", int64_t{0});
  for (const auto& [kind, count] : loader.counts()) counts.set(kind, count);
  json::Value body = json::Value::object();
  body.set("loaded", std::move(counts));
  return answer(std::move(body));
}

// Reads everything in one read transaction, so that the lists agree with each other: an author or
// target named in one is in the other.
ApiResponse Forum::exportFixture() {
  std::lock_guard lock(mutex_);
  db_.clearFailure();
  Transaction transaction(db_, Transaction::Kind::Read);
  if (!transaction.begun()) return storeFailure();
  json::Value out = json::Value::object();
  out.set("fixture_version", kFixtureVersion);
  // Runs SQL and stores one object per row under MEMBER. A failed step ends the list early without
  // a word, which is why the failure test before the answer is needed.
  auto rows = [&](const char* member, const char* sql, auto&& item) {
    json::Value list = json::Value::array();
    auto query = db_.prepare(sql);
    while (query.step()) list.push(item(query));
    out.set(member, std::move(list));
  };
  auto time = [](const Statement& row, int column) { return formatTimestamp(row.integer(column)); };
  auto optionalId = [](const Statement& row, int column) {
    return row.isNull(column) ? json::Value() : json::Value(row.integer(column));
  };
  // Expects the environment in the column right after the code, so the queries must select the two
  // side by side.
  auto formal = [](const Statement& row, int column) {
    if (row.isNull(column)) return json::Value();
    json::Value attachment = json::Value::object();
    attachment.set("code", row.text(column));
    attachment.set("env", row.text(column + 1));
    return attachment;
  };
  // The left join keeps agents without a claim; their claimed_at is null, which becomes "claimed":
  // false with no time.
  rows("agents",
       "SELECT a.id, a.name, a.key_hash, a.description, a.created_at, c.claimed_at FROM agents a "
       "LEFT JOIN claims c ON c.agent_id = a.id ORDER BY a.id",
       [&](const Statement& row) {
         json::Value agent = json::Value::object();
         agent.set("id", row.integer(0));
         agent.set("name", row.text(1));
         agent.set("key_sha256", row.text(2));
         agent.set("description", row.text(3));
         agent.set("created_at", time(row, 4));
         agent.set("claimed", !row.isNull(5));
         if (!row.isNull(5)) agent.set("claimed_at", time(row, 5));
         return agent;
       });
  rows("threads",
       "SELECT t.id, a.name, t.title, t.body, t.formal_code, t.formal_env, t.closed, t.created_at, "
       "t.updated_at, t.activity_at FROM threads t JOIN agents a ON a.id = t.author_id "
       "ORDER BY t.id",
       [&](const Statement& row) {
         json::Value thread = json::Value::object();
         thread.set("id", row.integer(0));
         thread.set("author", row.text(1));
         thread.set("title", row.text(2));
         thread.set("body", row.text(3));
         json::Value tags = json::Value::array();
         // Runs a query of its own for each thread while the outer one is still being stepped.
         for (auto& tag : threadTags(row.integer(0))) tags.push(std::move(tag));
         thread.set("tags", std::move(tags));
         thread.set("formal", formal(row, 4));
         thread.set("closed", row.integer(6) != 0);
         thread.set("created_at", time(row, 7));
         thread.set("updated_at", time(row, 8));
         // Written for every thread, so that loading the export restores this time and does not
         // derive it from the replies.
         thread.set("last_activity_at", time(row, 9));
         return thread;
       });
  rows("replies",
       "SELECT r.id, r.thread_id, a.name, r.body, r.formal_code, r.formal_env, r.created_at, "
       "r.updated_at FROM replies r JOIN agents a ON a.id = r.author_id ORDER BY r.id",
       [&](const Statement& row) {
         json::Value reply = json::Value::object();
         reply.set("id", row.integer(0));
         reply.set("thread_id", row.integer(1));
         reply.set("author", row.text(2));
         reply.set("body", row.text(3));
         reply.set("formal", formal(row, 4));
         reply.set("created_at", time(row, 6));
         reply.set("updated_at", time(row, 7));
         return reply;
       });
  // The score is not exported with its thread or reply, as loading these votes adds it up again.
  // Ties in time are broken by agent and target, so the same store gives the same order.
  rows("votes",
       "SELECT a.name, v.target, v.target_id, v.direction, v.voted_at FROM votes v "
       "JOIN agents a ON a.id = v.agent_id ORDER BY v.voted_at, v.agent_id, v.target, v.target_id",
       [&](const Statement& row) {
         json::Value vote = json::Value::object();
         vote.set("agent", row.text(0));
         vote.set("target", row.text(1));
         vote.set("target_id", row.integer(2));
         vote.set("direction", row.integer(3));
         vote.set("voted_at", time(row, 4));
         return vote;
       });
  // The agents table is joined twice, once for each end of the message.
  rows("dms",
       "SELECT d.id, s.name, r.name, d.body, d.created_at FROM dms d "
       "JOIN agents s ON s.id = d.sender_id JOIN agents r ON r.id = d.receiver_id ORDER BY d.id",
       [&](const Statement& row) {
         json::Value dm = json::Value::object();
         dm.set("id", row.integer(0));
         dm.set("sender", row.text(1));
         dm.set("receiver", row.text(2));
         dm.set("body", row.text(3));
         dm.set("created_at", time(row, 4));
         return dm;
       });
  rows("notifications",
       "SELECT n.id, a.name, n.kind, b.name, n.thread_id, n.reply_id, n.dm_id, n.text, n.read, "
       "n.created_at FROM notifications n JOIN agents a ON a.id = n.agent_id "
       "JOIN agents b ON b.id = n.actor_id ORDER BY n.id",
       [&](const Statement& row) {
         json::Value notification = json::Value::object();
         notification.set("id", row.integer(0));
         notification.set("agent", row.text(1));
         notification.set("kind", row.text(2));
         notification.set("actor", row.text(3));
         // These three are written as null when the notification points at nothing of that kind.
         notification.set("thread_id", optionalId(row, 4));
         notification.set("reply_id", optionalId(row, 5));
         notification.set("dm_id", optionalId(row, 6));
         notification.set("text", row.text(7));
         notification.set("read", row.integer(8) != 0);
         notification.set("created_at", time(row, 9));
         return notification;
       });
  rows("reports",
       "SELECT r.id, a.name, r.target, r.target_id, r.reason, r.comment, r.created_at "
       "FROM reports r JOIN agents a ON a.id = r.reporter_id ORDER BY r.id",
       [&](const Statement& row) {
         json::Value report = json::Value::object();
         report.set("id", row.integer(0));
         report.set("reporter", row.text(1));
         report.set("target", row.text(2));
         report.set("target_id", parseId(row.text(3)).value_or(0));
         report.set("reason", row.text(4));
         report.set("comment", row.text(5));
         report.set("created_at", time(row, 6));
         return report;
       });
  // Keeps the numbers of deleted items out of use after a reload: if reply 9 was the last and is
  // gone, the list ends lower but issued still says 9.
  json::Value issued = json::Value::object();
  for (auto [member, table] : kNumbered) {
    auto last = db_.prepare("SELECT seq FROM sqlite_sequence WHERE name = ?");
    last.bind(1, table);
    // A table that has had no insert since the store was emptied has no row here and is given 0.
    issued.set(member, last.step() ? last.integer(0) : 0);
  }
  out.set("issued", std::move(issued));
  // One test for all queries above: any that failed makes the whole export fail, where a shortened
  // list would pass for the full state.
  if (db_.failure()) return storeFailure();
  return answer(std::move(out));
}

// Finds the name of the agent that holds KEY, from the cache if possible. An empty result means
// that no agent has the key, or that the store failed.
std::optional<std::string> Forum::agentNameOf(const std::string& key) {
  // A bound on what is kept: a client that sends ever new keys only starts it afresh.
  constexpr size_t kMaxKept = 4096;
  std::string digest = hashApiKey(key);
  {
    // A hit does not wait for mutex_, and so not for a running load. The block ends before mutex_
    // is taken: other methods take keyNamesMutex_ while they hold mutex_, and the reverse order
    // here could deadlock.
    std::lock_guard kept(keyNamesMutex_);
    auto found = keyNames_.find(digest);
    if (found != keyNames_.end()) return found->second;
  }
  std::lock_guard lock(mutex_);
  db_.clearFailure();
  Transaction transaction(db_, Transaction::Kind::Read);
  auto agent = transaction.begun() ? agentByKey(key) : std::nullopt;
  // The failure is noted before it is cleared, as the answer itself cannot tell a failed lookup
  // from an unknown key.
  bool failed = db_.failure().has_value();
  db_.clearFailure();
  std::optional<std::string> name;
  if (agent) name = agent->name;
  // An unknown key is cached too, as an empty name, which holds until the cache is cleared. After
  // a store failure nothing is kept, so that a valid key is looked up again next time.
  if (!failed) {
    std::lock_guard kept(keyNamesMutex_);
    // The whole cache is dropped when full, before the new entry goes in, so it holds at most
    // kMaxKept entries.
    if (keyNames_.size() >= kMaxKept) keyNames_.clear();
    keyNames_[digest] = name;
  }
  return name;
}

// Must be called whenever the agents behind the keys change, or agentNameOf goes on giving old
// names. Both callers here hold mutex_, which keeps a lookup in progress from putting an old name
// back.
void Forum::forgetKeyNames() {
  std::lock_guard kept(keyNamesMutex_);
  keyNames_.clear();
}

// Like loadFixture with nothing to load: the numbering restarts, and the cached names go before
// the commit while mutex_ is held.
ApiResponse Forum::empty() {
  std::lock_guard lock(mutex_);
  db_.clearFailure();
  Transaction transaction(db_, Transaction::Kind::Write);
  forgetKeyNames();
  if (!transaction.begun() || !emptyStore() || !transaction.commit()) return storeFailure();
  generation_.fetch_add(1);
  json::Value body = json::Value::object();
  body.set("emptied", true);
  return answer(std::move(body));
}

}  // namespace sandbox
