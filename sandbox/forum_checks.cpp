// Lean checks of attachments: queued or simulated when an attachment is
// written, shown with it, taken and recorded by the command's workers.
#include <algorithm>

#include "sandbox/forum.h"

namespace sandbox {
namespace {

using Mode = LeanCheckSettings::Mode;

// The states a check row holds. A command check waits, then runs; a
// simulated one holds its result from the start, shown once it is due.
constexpr const char* kWaiting = "waiting";
constexpr const char* kRunning = "running";

constexpr const char* kSimulatedNote =
    "simulated by klv-sandbox, not checked by Lean: sorry or admit fails, a \"-- sandbox-check: "
    "RESULT\" comment chooses, anything else passes";
constexpr const char* kCommandNote = "checked by the command klv-sandbox runs for --lean-check";

// The table that holds the items of TARGET ("thread" or "reply").
std::string tableOf(std::string_view target) {
  // An item's number is unique only within its kind, so each check row carries both target and
  // number, and this picks the table the number belongs to. Any target but "thread" reads as a
  // reply.
  return target == "thread" ? "threads" : "replies";
}

// Seconds a refused write is told to wait: the longest a running check
// holds its place, shared among the workers.
int64_t retryAfter(const LeanCheckSettings& settings) {
  auto milliseconds = static_cast<int64_t>(settings.limits.time.count());
  // Zero jobs count as one, so that the division below has a divisor.
  auto jobs = static_cast<int64_t>(std::max<size_t>(settings.jobs, 1));
  // Rounds up to whole seconds: a limit of 10000 ms shared by 4 workers gives (10000 + 3999) /
  // 4000 = 3. The outer max keeps a very short limit from telling the client to wait 0 seconds.
  return std::max<int64_t>(1, (milliseconds + 1000 * jobs - 1) / (1000 * jobs));
}

}  // namespace

// Keeps a pointer to SETTINGS, not a copy, so the caller's object must outlive its use here. WAKE
// is called with mutex_ held, so it should do no more than signal the workers.
void Forum::checkAttachments(const LeanCheckSettings& settings, std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  checks_ = &settings;
  wakeChecker_ = std::move(wake);
}

// Brings the rows an earlier run left in line with the present mode: waiting checks are dropped
// when checking is off, judged at once when simulated, and left to the woken workers in command
// mode. Finished results stay as they are.
void Forum::resumeChecks() {
  std::lock_guard lock(mutex_);
  static const LeanCheckSettings kOff;
  const LeanCheckSettings& settings = checks_ ? *checks_ : kOff;
  db_.clearFailure();
  Transaction transaction(db_, Transaction::Kind::Write);
  auto last = db_.prepare("SELECT MAX(sequence) FROM formal_checks");
  // MAX over an empty table still yields one row, holding null; nextCheck_ then keeps its value.
  // Otherwise numbering goes on past the highest stored: 41 gives 42.
  if (last.step() && !last.isNull(0)) nextCheck_ = last.integer(0) + 1;
  // takeCheck picks waiting rows only, so a row left as running would not be taken again.
  db_.prepare("UPDATE formal_checks SET state = ? WHERE state = ?")
      .bind(1, kWaiting)
      .bind(2, kRunning)
      .run();
  if (settings.mode == Mode::Off) {
    db_.prepare("DELETE FROM formal_checks WHERE state = ?").bind(1, kWaiting).run();
  } else if (settings.mode == Mode::Simulate) {
    // The rows are gathered before any is judged, because queueCheck replaces rows of the very
    // table this query walks.
    std::vector<std::pair<std::string, int64_t>> left;
    auto waiting = db_.prepare("SELECT target, target_id FROM formal_checks WHERE state = ?");
    waiting.bind(1, kWaiting);
    while (waiting.step()) left.emplace_back(waiting.text(0), waiting.integer(1));
    for (const auto& [target, id] : left) {
      auto code = db_.prepare("SELECT formal_code FROM " + tableOf(target) + " WHERE id = ?");
      if (code.bind(1, id).step() && !code.isNull(0)) queueCheck(target.c_str(), id, code.text(0));
    }
  }
  transaction.commit();
  generation_.fetch_add(1);
  if (settings.mode == Mode::Command && wakeChecker_) wakeChecker_();
}

// Stores a new check for the item in place of its earlier one. It reads checks_ without a test and
// changes nextCheck_ without locking, so the caller must hold mutex_ and have made sure that
// checking is on.
bool Forum::queueCheck(const char* target, int64_t id, const std::string& code) {
  auto replace = db_.prepare(
      "INSERT OR REPLACE INTO formal_checks (target, target_id, sequence, checker, state, output, "
      "checked_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
  // The fresh sequence number is what tells this check from an earlier one of the same item that a
  // worker may still be running; recordCheck compares it.
  replace.bind(1, target).bind(2, id).bind(3, nextCheck_);
  if (checks_->mode == Mode::Simulate) {
    // The result is stored at once but dated ahead: at clock 1000 with a delay of 5 it gets 1005,
    // and attachmentJson shows it from then on. A pending result gets no time and so stays
    // pending.
    SimulatedCheck check = simulateCheck(code);
    replace.bind(4, "simulate").bind(5, checkResultName(check.result)).bind(6, check.output);
    check.result == CheckResult::Pending
        ? replace.bindNull(7)
        : replace.bind(7, clock_.nowSeconds() + checks_->delaySeconds);
  } else {
    replace.bind(4, "command").bind(5, kWaiting).bind(6, "").bindNull(7);
  }
  if (!replace.run()) return false;
  ++nextCheck_;
  // A worker waits for the lock this request holds, and so finds the check committed.
  if (checks_->mode == Mode::Command && wakeChecker_) wakeChecker_();
  return true;
}

// Returns nothing when the write may go on, or the answer that refuses it. It compares FORMAL with
// what the item still holds, so it must run before the new attachment is stored; afterwards every
// edit would look unchanged.
std::optional<ApiResponse> Forum::recheck(const char* target, int64_t id,
                                          const std::optional<Formal>& formal) {
  auto stored = db_.prepare(
      "SELECT i.formal_code, i.formal_env, c.state IS NOT NULL FROM " + tableOf(target) +
      " i LEFT JOIN formal_checks c ON c.target = ? AND c.target_id = i.id WHERE i.id = ?");
  stored.bind(1, target).bind(2, id);
  bool off = !checks_ || checks_->mode == Mode::Off;
  // An unchanged attachment that has no check row, say one stored while checking was off, falls
  // through and is queued now.
  if (stored.step() && formal && !stored.isNull(0) && stored.text(0) == formal->code &&
      stored.text(1) == formal->env && (stored.integer(2) != 0 || off)) {
    return std::nullopt;  // the attachment stays as it was, and so does its check
  }
  // The old row goes too when checking is off, since its result was for other code.
  if (!formal || off) {
    auto clear = db_.prepare("DELETE FROM formal_checks WHERE target = ? AND target_id = ?");
    return clear.bind(1, target).bind(2, id).run() ? std::nullopt : std::optional(storeFailure());
  }
  // The item's own waiting check is left out of the count, because the new one replaces it: with
  // room for 2 and two waiting, one of them this item's, the count is 1 and the edit is accepted.
  if (checks_->mode == Mode::Command) {
    auto waiting = db_.prepare(
        "SELECT COUNT(*) FROM formal_checks WHERE state = ? AND NOT (target = ? AND target_id = "
        "?)");
    if (!waiting.bind(1, kWaiting).bind(2, target).bind(3, id).step()) return storeFailure();
    if (static_cast<size_t>(waiting.integer(0)) >= checks_->queue) {
      ApiResponse refused =
          failure(503, "the Lean checker has " + std::to_string(checks_->queue) +
                           " checks waiting: nothing was changed, try again shortly");
      refused.retryAfter = retryAfter(*checks_);
      return refused;
    }
  }
  if (!queueCheck(target, id, formal->code)) return storeFailure();
  return std::nullopt;
}

// Queues a check for each attachment that has none. The limit on waiting checks that recheck
// applies does not hold here, so a large fixture loads whole.
bool Forum::checkLoaded() {
  if (!checks_ || checks_->mode == Mode::Off) return true;
  for (const char* target : {"thread", "reply"}) {
    std::vector<std::pair<int64_t, std::string>> unchecked;
    auto items = db_.prepare(
        "SELECT i.id, i.formal_code FROM " + tableOf(target) +
        " i WHERE i.formal_code IS NOT NULL AND NOT EXISTS (SELECT 1 FROM formal_checks c "
        "WHERE c.target = ? AND c.target_id = i.id) ORDER BY i.id");
    items.bind(1, target);
    while (items.step()) unchecked.emplace_back(items.integer(0), items.text(1));
    // The loop ends alike on the last row and on a failure; this tells the two apart.
    if (!items.ok()) return false;
    for (const auto& [id, code] : unchecked) {
      if (!queueCheck(target, id, code)) return false;
    }
  }
  return true;
}

json::Value Forum::attachmentJson(const char* target, int64_t id,
                                  const std::optional<Formal>& formal) {
  if (!formal) return json::Value();
  FormalCheck shown;
  auto query = db_.prepare(
      "SELECT checker, state, output, checked_at FROM formal_checks WHERE target = ? AND "
      "target_id = ?");
  if (!query.bind(1, target).bind(2, id).step()) return formalJson(formal, shown);
  bool simulated = query.text(0) == "simulate";
  shown.note = simulated ? kSimulatedNote : kCommandNote;
  std::string state = query.text(1);
  // A simulated result shows once the forum's clock reaches its time.
  bool due = !query.isNull(3) && (!simulated || clock_.nowSeconds() >= query.integer(3));
  // Waiting and running checks, simulated results not yet due and any other state are all shown as
  // pending, without output or time.
  if ((state == "passed" || state == "failed") && due) {
    shown.status = state;
    shown.output = query.text(2);
    shown.checkedAt = query.integer(3);
  } else {
    shown.status = "pending";
  }
  return formalJson(formal, shown);
}

std::string Forum::checkNote() const {
  if (!checks_ || checks_->mode == Mode::Off) {
    return "the sandbox does not run Lean unless started with --lean-check: attachments are "
           "stored unchecked";
  }
  if (checks_->mode == Mode::Simulate) {
    return "the sandbox does not run Lean: attachments are judged by simulated rules (sorry or "
           "admit "
           "fails, a \"-- sandbox-check: RESULT\" comment chooses, anything else passes)";
  }
  return "attachments are checked by the command klv-sandbox runs for --lean-check, whatever "
         "environment they name (the command sees it as KLV_FORMAL_ENV)";
}

// Hands out the waiting check with the lowest sequence, so checks run in the order they were
// queued. Nothing is returned both when none waits and when the store fails.
std::optional<CheckJob> Forum::takeCheck() {
  std::lock_guard lock(mutex_);
  db_.clearFailure();
  Transaction transaction(db_, Transaction::Kind::Write);
  if (!transaction.begun()) return std::nullopt;
  while (true) {
    auto next = db_.prepare(
        "SELECT target, target_id, sequence FROM formal_checks WHERE state = ? ORDER BY sequence "
        "LIMIT 1");
    if (!next.bind(1, kWaiting).step()) return std::nullopt;
    CheckJob job{next.text(0), next.integer(1), next.integer(2), {}, {}};
    auto formal =
        db_.prepare("SELECT formal_code, formal_env FROM " + tableOf(job.target) + " WHERE id = ?");
    if (formal.bind(1, job.id).step() && !formal.isNull(0)) {
      job.code = formal.text(0);
      job.env = formal.text(1);
      auto take =
          db_.prepare("UPDATE formal_checks SET state = ? WHERE target = ? AND target_id = ?");
      take.bind(1, kRunning).bind(2, job.target).bind(3, job.id);
      // The running mark is committed before the job is handed out, so no other worker can take
      // the same check.
      if (!take.run() || db_.failure() || !transaction.commit()) return std::nullopt;
      return job;
    }
    // A check whose attachment is gone is dropped, so that it holds up no other.
    auto drop = db_.prepare("DELETE FROM formal_checks WHERE target = ? AND target_id = ?");
    // The failure test comes first: a failed read of the attachment also yields no row, and must
    // not pass for a deleted attachment.
    if (db_.failure() || !drop.bind(1, job.target).bind(2, job.id).run()) return std::nullopt;
  }
}

// Writes the result only if the row is still the one the job was taken from. If job 7 runs while
// its attachment is edited, the row now holds sequence 8, and the late result of 7 changes
// nothing.
void Forum::recordCheck(const CheckJob& job, CheckResult result, const std::string& output) {
  std::lock_guard lock(mutex_);
  db_.clearFailure();
  auto record = db_.prepare(
      "UPDATE formal_checks SET state = ?, output = ?, checked_at = ? WHERE target = ? AND "
      "target_id = ? AND sequence = ? AND state = ?");
  record.bind(1, checkResultName(result)).bind(2, output).bind(3, clock_.nowSeconds());
  record.bind(4, job.target).bind(5, job.id).bind(6, job.sequence).bind(7, kRunning);
  if (record.run() && db_.changes() > 0) generation_.fetch_add(1);
}

}  // namespace sandbox
