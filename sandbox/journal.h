// The request journal: the last requests the API was sent, as a test asks
// about them afterwards ("what did my agent send?"). Every text is kept
// with its keys replaced (see redaction.h); bodies are kept up to a size.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "json/value.h"

namespace sandbox {

// One request as the journal keeps it.
struct JournalEntry {
  int64_t time = 0;               // the forum's clock when it was answered, Unix seconds
  std::string agent;              // the agent its key names; empty for none
  std::string method;             // as sent
  std::string target;             // path and query as sent, keys replaced
  std::optional<int> status;      // none when the connection was broken instead
  double durationMs = 0;          // from its first byte to its answer
  std::string error;              // why it failed (the answer's message), or empty
  std::optional<uint64_t> fault;  // the fault rule that changed it
  std::string requestBody;        // keys replaced, cut to kMaxBodyBytes
  std::string responseBody;       // the answer's JSON text, the same way
  bool requestBodyCut = false;
  bool responseBodyCut = false;
};

// The most entries one read answers (a reader pages with "after").
inline constexpr size_t kMaxJournalRead = 10000;

// Which entries a reader asks for.
struct JournalQuery {
  std::string agent{};   // only this agent's (names compared in any ASCII case)
  std::string path{};    // only those whose path matches this pattern (path_pattern.h)
  std::string method{};  // only those sent with this method
  uint64_t after = 0;    // only those recorded after the entry of this number
  size_t limit = 100;    // at most this many, the newest
  bool bodies = false;   // with their bodies
};

class Journal {
 public:
  // Bodies longer than this are kept cut to it, and marked so.
  static constexpr size_t kMaxBodyBytes = 16 * 1024;

  // Keeps the last CAPACITY entries (0: records nothing).
  explicit Journal(size_t capacity) : capacity_(capacity) {}

  size_t capacity() const { return capacity_; }
  // Keeps ENTRY, numbered one past the last; the oldest goes when full.
  void record(JournalEntry entry);
  // {"entries": [...newest first], "matched": how many kept match, "kept",
  // "capacity", "last_id"}.
  json::Value read(const JournalQuery& query) const;
  // Forgets every entry (numbers go on from where they were); how many there were.
  size_t clear();

  // TEXT cut to kMaxBodyBytes, without splitting a UTF-8 character; CUT says
  // whether anything was left out.
  static std::string keptBody(std::string_view text, bool& cut);

 private:
  struct Kept {
    uint64_t id;
    JournalEntry entry;
  };
  static json::Value entryJson(const Kept& kept, bool bodies);

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<Kept> entries_;
  uint64_t lastId_ = 0;
};

}  // namespace sandbox
