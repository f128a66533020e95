// Lean checks of the forum's attachments: how they are made (not at all, by
// the simulated rules, or by a command the operator names) and the workers
// that run the command, beside the requests and never in their way.
//
// A command check is queued in the store when an attachment is written (or
// changed by an edit); a worker takes the oldest waiting one, runs the
// command on it (see checker_process.h) and records passed (exit status 0)
// or failed (anything else) with the output. At most `queue` checks wait
// beyond the `jobs` that run; a write that would queue one more is refused
// (503, with Retry-After) and changes nothing. Checks that were waiting or
// running when the sandbox stopped are taken up again at its next start
// with the same store.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sandbox/checker_process.h"
#include "sandbox/contract.h"
#include "text/failure.h"

namespace sandbox {

class Forum;

struct LeanCheckSettings {
  enum class Mode { Off, Simulate, Command };
  Mode mode = Mode::Off;
  // Simulate: seconds on the forum's clock from the write until the result shows.
  int64_t delaySeconds = 0;
  // Command: the program (as findProgram found it) and its words, the first
  // being the name as given.
  std::string program;
  std::vector<std::string> words;
  CheckerLimits limits;
  size_t jobs = 2;    // checks run at once
  size_t queue = 64;  // checks that may wait beyond those
};

// A command check taken by a worker: the attachment of TARGET ("thread" or
// "reply") ID as it was when check SEQUENCE was queued.
struct CheckJob {
  std::string target;
  int64_t id = 0;
  int64_t sequence = 0;
  std::string code;
  std::string env;
};

// The words of COMMAND, read as a shell splits a simple command but with
// nothing expanded: blanks (space, tab, line feed) separate words; inside
// '...' every character is itself; inside "..." too, except that a
// backslash before " or before another backslash stands for that one
// character; elsewhere a backslash makes the next character itself.
// $, *, ;, |, <, >, & and the like are ordinary characters. Fails on an
// unclosed quote, a final lone backslash or no word at all.
text::Result<std::vector<std::string>> splitCommandWords(std::string_view command);

// TIME in seconds as people read it: "60 s", "1.5 s".
std::string durationText(std::chrono::milliseconds time);

// The output recorded for RUN: what the checker wrote (the first
// limits.outputBytes bytes, cut at a whole character, bytes that are not
// UTF-8 as U+FFFD), then a line in brackets for each thing the sandbox did
// or saw: the output cut, the time limit reached, a signal, a failed start.
std::string describeRun(const CheckerRun& run, const CheckerLimits& limits);

// The members of an attachment that tell its check, as the contract lists them.
std::vector<Field> formalCheckMembers();
// The contract's rules of Lean checks.
Rule leanCheckRule();

// Runs command checks on SETTINGS.jobs threads until stop().
class LeanChecker {
 public:
  // Checks FORUM's attachments, in temporary folders under TEMP_ROOT.
  LeanChecker(Forum& forum, LeanCheckSettings settings, std::string tempRoot);
  ~LeanChecker();
  LeanChecker(const LeanChecker&) = delete;
  LeanChecker& operator=(const LeanChecker&) = delete;

  // Starts the workers; false (and none runs) when the system refuses.
  bool start();
  // A check was queued: a waiting worker takes it.
  void wake();
  // Ends the checks that run (their groups are killed; they wait again at
  // the next start), drops no waiting one, and returns once every worker
  // is gone. Also called by the destructor.
  void stop();

 private:
  void work();

  Forum& forum_;
  const LeanCheckSettings settings_;
  const std::string tempRoot_;
  std::mutex mutex_;
  std::condition_variable woken_;
  uint64_t wakeups_ = 0;
  bool stopping_ = false;
  int cancelRead_ = -1, cancelWrite_ = -1;
  std::vector<std::thread> workers_;
};

}  // namespace sandbox
