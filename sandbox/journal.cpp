/*
 * Holds the latest requests in a bounded queue, oldest at the front, and turns them into JSON for
 * readers. One mutex guards the queue and the number counter, so requests may be recorded while
 * another thread reads or clears. Entries are stored as given: cutting bodies with keptBody is up
 * to the caller, before record.
 */
#include "sandbox/journal.h"

#include <cmath>

#include "sandbox/path_pattern.h"
#include "sandbox/timestamp.h"
#include "text/ascii.h"

namespace sandbox {

void Journal::record(JournalEntry entry) {
  // Without this, an empty queue would count as full below and pop_front would run on nothing.
  if (capacity_ == 0) return;
  std::lock_guard lock(mutex_);
  if (entries_.size() == capacity_) entries_.pop_front();
  entries_.push_back({++lastId_, std::move(entry)});
}

size_t Journal::clear() {
  std::lock_guard lock(mutex_);
  size_t count = entries_.size();
  // lastId_ stays, so a reader paging with "after" does not miss entries recorded later.
  entries_.clear();
  return count;
}

std::string Journal::keptBody(std::string_view text, bool& cut) {
  cut = text.size() > kMaxBodyBytes;
  if (!cut) return std::string(text);
  // text[end] is the first byte left out. If it continues a character, the cut moves back to that
  // character's lead byte, which is dropped too.
  size_t end = kMaxBodyBytes;
  // Back to the first byte of the character the cut falls in.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

json::Value Journal::read(const JournalQuery& query) const {
  std::lock_guard lock(mutex_);
  json::Value items = json::Value::array();
  int64_t matched = 0;
  for (auto kept = entries_.rbegin(); kept != entries_.rend(); ++kept) {
    const JournalEntry& entry = kept->entry;
    // Numbers fall along this walk, so nothing further on can be newer.
    if (kept->id <= query.after) break;
    if (!query.agent.empty() && !text::equalsIgnoringAsciiCase(entry.agent, query.agent)) continue;
    if (!query.method.empty() && entry.method != query.method) continue;
    if (!query.path.empty() &&
        !pathMatches(query.path,
                     std::string_view(entry.target).substr(0, entry.target.find('?')))) {
      continue;
    }
    // Counted before the limit applies, so a reader can tell that more entries match than were
    // returned.
    ++matched;
    if (items.items().size() < query.limit) items.push(entryJson(*kept, query.bodies));
  }
  json::Value out = json::Value::object();
  out.set("entries", std::move(items));
  out.set("matched", matched);
  out.set("kept", static_cast<int64_t>(entries_.size()));
  out.set("capacity", static_cast<int64_t>(capacity_));
  out.set("last_id", static_cast<int64_t>(lastId_));
  return out;
}

json::Value Journal::entryJson(const Kept& kept, bool bodies) {
  const JournalEntry& entry = kept.entry;
  // Both arguments are evaluated before the call, hence the value_or(0) below; that 0 is never
  // shown.
  auto orNull = [](bool present, json::Value value) {
    return present ? std::move(value) : json::Value();
  };
  json::Value out = json::Value::object();
  out.set("id", static_cast<int64_t>(kept.id));
  out.set("time", formatTimestamp(entry.time));
  out.set("agent", orNull(!entry.agent.empty(), json::Value(entry.agent)));
  out.set("method", entry.method);
  out.set("target", entry.target);
  out.set("status",
          orNull(entry.status.has_value(), json::Value(int64_t{entry.status.value_or(0)})));
  // Rounded to a tenth of a millisecond: 12.345 becomes 123.45, then 123, then 12.3.
  out.set("duration_ms", std::round(entry.durationMs * 10) / 10);
  out.set("error", orNull(!entry.error.empty(), json::Value(entry.error)));
  out.set("fault", orNull(entry.fault.has_value(),
                          json::Value(static_cast<int64_t>(entry.fault.value_or(0)))));
  if (bodies) {
    out.set("request_body", entry.requestBody);
    out.set("request_body_cut", entry.requestBodyCut);
    out.set("response_body", entry.responseBody);
    out.set("response_body_cut", entry.responseBodyCut);
  }
  return out;
}

}  // namespace sandbox
