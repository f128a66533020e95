/*
 * Runs the operator's command on the forum's waiting attachments and turns what came of each run
 * into the text kept with it. start() opens a pipe and the worker threads; a worker asks the forum
 * for a check, hands its code to runChecker, and gives describeRun's text back to the forum,
 * sleeping when there is nothing to take. wake() and stop() reach the workers through the counter
 * and the flag under mutex_, and stop() also writes to the pipe to end runs in progress. The forum
 * must outlive the workers, since they call it until stop() has joined them.
 */
#include "sandbox/lean_check.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <system_error>

#include "sandbox/forum.h"
#include "text/utf8.h"

namespace sandbox {
namespace {

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// TEXT as valid UTF-8: when CUT, a character the cut broke off at the end
// is dropped; any other byte that starts no valid sequence becomes U+FFFD.
std::string validUtf8(std::string_view text, bool cut) {
  // Looks back over at most three bytes for the one that leads the last character. In "abcde"
  // followed by e2 88, 88 is a continuation and e2 at back = 2 needs 3, so both go; with the third
  // byte present, 3 > 3 fails and the character stays.
  for (size_t back = 1; cut && back <= 3 && back <= text.size(); ++back) {
    auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xc0) == 0x80) continue;  // a continuation byte: look further back
    size_t needed = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    if (needed > back) text.remove_suffix(back);
    break;
  }
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    size_t length = text::utf8Length(p, end);
    // Moves on by one byte, so a valid character right after a bad byte is still read: ff c3 (
    // gives two U+FFFD and then "(".
    if (length == 0) {
      text::appendUtf8(out, 0xfffd);
      ++p;
    } else {
      out.append(reinterpret_cast<const char*>(p), length);
      p += length;
    }
  }
  return out;
}

std::string signalName(int number) {
  const char* abbreviation = sigabbrev_np(number);
  return std::to_string(number) + (abbreviation ? std::string(" (SIG") + abbreviation + ")" : "");
}

}  // namespace

std::string durationText(std::chrono::milliseconds time) {
  std::string text = std::to_string(time.count() / 1000);
  if (auto fraction = time.count() % 1000; fraction != 0) {
    // Adding 1000 keeps the leading zeros: 1050 ms has fraction 50, "1050" loses its 1, and
    // "1.050" is trimmed to "1.05". As the fraction is not zero, the trimming stops before the
    // point.
    text += "." + std::to_string(1000 + fraction).substr(1);
    while (text.back() == '0') text.pop_back();
  }
  return text + " s";
}

text::Result<std::vector<std::string>> splitCommandWords(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    if (blank(c)) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    // Set before the quotes are looked at, so '' makes an empty word rather than none.
    inWord = true;
    if (c == '\'') {
      size_t close = command.find('\'', i + 1);
      if (close == std::string_view::npos) return text::Failure{"a ' is not closed"};
      word += command.substr(i + 1, close - i - 1);
      i = close;
    } else if (c == '"') {
      // Ends on the closing quote, which the outer ++i then steps over, or at the end of the
      // command, which means the quote was not closed.
      for (++i; i < command.size() && command[i] != '"'; ++i) {
        if (command[i] == '\\' && i + 1 < command.size() &&
            (command[i + 1] == '"' || command[i + 1] == '\\')) {
          ++i;
        }
        word += command[i];
      }
      if (i == command.size()) return text::Failure{"a \" is not closed"};
    } else if (c == '\\') {
      if (i + 1 == command.size()) return text::Failure{"it ends in a lone \\"};
      word += command[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  if (words.empty()) return text::Failure{"it names no program"};
  return words;
}

std::string describeRun(const CheckerRun& run, const CheckerLimits& limits) {
  bool cut = run.outputSize > run.output.size();
  std::string out = validUtf8(run.output, cut);
  auto remark = [&out](const std::string& text) {
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += "[klv-sandbox: " + text + "]";
  };
  if (cut) {
    remark("the output was cut after " + std::to_string(limits.outputBytes) + " bytes; " +
           std::to_string(run.outputSize - run.output.size()) + " more were left out");
  }
  switch (run.end) {
    case CheckerRun::End::Exited:
      break;
    case CheckerRun::End::Signalled:
      remark("the checker was ended by signal " + signalName(run.code));
      break;
    case CheckerRun::End::TimedOut:
      remark("the check was stopped at its time limit of " + durationText(limits.time));
      break;
    case CheckerRun::End::Cancelled:
      remark("the check was stopped as klv-sandbox stopped");
      break;
    case CheckerRun::End::NotStarted:
      remark("the checker could not be started: " + std::generic_category().message(run.code));
      break;
  }
  return out;
}

LeanChecker::LeanChecker(Forum& forum, LeanCheckSettings settings, std::string tempRoot)
    : forum_(forum), settings_(std::move(settings)), tempRoot_(std::move(tempRoot)) {}

LeanChecker::~LeanChecker() {
  // Comes before the closes: a run may still be watching cancelRead_, whose number the system
  // could reuse once it is closed.
  stop();
  if (cancelRead_ >= 0) close(cancelRead_);
  if (cancelWrite_ >= 0) close(cancelWrite_);
}

bool LeanChecker::start() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  cancelRead_ = fds[0];
  cancelWrite_ = fds[1];
  try {
    for (size_t i = 0; i < std::max<size_t>(settings_.jobs, 1); ++i) {
      workers_.emplace_back([this] { work(); });
    }
  } catch (const std::system_error&) {
    // Joins the threads that did start. stopping_ stays set, so a later start() on this object
    // would run no checks.
    stop();
    return false;
  }
  return true;
}

void LeanChecker::wake() {
  std::lock_guard lock(mutex_);
  ++wakeups_;
  woken_.notify_one();
}

void LeanChecker::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
  }
  // Never read: once written, every run sees it readable and ends.
  if (cancelWrite_ >= 0) (void)!write(cancelWrite_, "x", 1);
  woken_.notify_all();
  for (auto& worker : workers_) worker.join();
  workers_.clear();
}

void LeanChecker::work() {
  while (true) {
    uint64_t seen;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      // Read before the forum is asked. A wake() between an empty takeCheck() and the wait then
      // leaves wakeups_ different from seen, so the wait returns at once and the new check is not
      // slept through.
      seen = wakeups_;
    }
    auto job = forum_.takeCheck();
    if (!job) {
      std::unique_lock lock(mutex_);
      woken_.wait(lock, [&] { return stopping_ || wakeups_ != seen; });
      continue;
    }
    CheckerRun run = runChecker(settings_.program, settings_.words, {"KLV_FORMAL_ENV=" + job->env},
                                job->code, settings_.limits, tempRoot_, cancelRead_);
    // A check stopped with the sandbox stays running in the store, and so
    // waits again at the next start.
    if (run.end == CheckerRun::End::Cancelled) return;
    bool passed = run.end == CheckerRun::End::Exited && run.code == 0;
    forum_.recordCheck(*job, passed ? CheckResult::Passed : CheckResult::Failed,
                       describeRun(run, settings_.limits));
  }
}

}  // namespace sandbox
