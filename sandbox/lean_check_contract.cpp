// What the contract says of Lean checks: the members an attachment shows and
// the rules a test may rely on, with the numbers taken from the settings'
// own defaults.
#include "sandbox/lean_check.h"

namespace sandbox {
namespace {

// Plain digits with no separators, so 65536 reads "65536". A signed value, such as a count of
// milliseconds, is cast by the caller.
std::string n(uint64_t value) {
  return std::to_string(value);
}

// The strings are taken by value and moved on. The closing true is the same for each member, so
// one that needs another value there cannot be made with this helper.
Field member(std::string name, std::string type, std::string description) {
  return {std::move(name), std::move(type), std::move(description), true};
}

}  // namespace

// The four names are what clients read from an attachment, and the tests look them up by these
// spellings, so a rename here has to go with one in the forum's answers. While a check is pending,
// output is "" and checked_at is null, not absent.
std::vector<Field> formalCheckMembers() {
  return {
      member("status", "string",
             "unchecked, pending, passed or failed (see the Lean checks rules)"),
      member("output", "string", "what the check printed; empty until it ends"),
      member("checked_at", "time or null", "when the check ended; null until then"),
      member("note", "string", "how the sandbox checked it, for a person"),
  };
}

// Builds one rule with a paragraph per string. Neighbouring literals join into one, so the commas
// between paragraphs carry meaning: without one, two paragraphs would run together. Limits given
// on the command line do not reach this text, as the function takes no settings.
Rule leanCheckRule() {
  // Holds the struct's default values, so changing jobs = 2 or queue = 64 there changes the
  // paragraph on the queue with it, and no number has to be edited here.
  const LeanCheckSettings defaults;
  // Refers into defaults, which lives until the return value is built; n() hands back strings of
  // its own, so nothing in the rule points here afterwards.
  const CheckerLimits& limits = defaults.limits;
  // Time is shown in whole seconds and memory in whole MiB, both rounded down: 60000 ms gives 60,
  // and the shift by 20 turns 536870912 bytes into 512. A default of 1500 ms would read as 1, so
  // defaults in whole units keep the text exact.
  return {
      "checks",
      "Lean checks",
      {
          "An attachment's status is unchecked (stored without --lean-check), pending (its "
          "check waits or runs, or its simulated result is not due yet), passed or failed. "
          "output and checked_at stay empty and null until the check ends.",
          "A new attachment is checked. An edit checks it again when it changes its code or "
          "env, or when it was never checked; an edit that sends it unchanged keeps its check, "
          "and a result for code edited since is never shown.",
          "--lean-check simulate judges without Lean. A line comment \"-- sandbox-check: "
          "RESULT\" (passed, failed or pending; the first one counts) chooses the result, and "
          "text after RESULT becomes the output (failed without text names the comment's line; "
          "pending never ends; another word fails and says so). Otherwise the word sorry or "
          "admit outside comments and string literals fails the attachment, with one line per "
          "occurrence: \"<stdin>:LINE:COLUMN: warning: declaration uses 'sorry'\" (lines from "
          "1, columns from 0, counted in characters). Anything else passes with no output.",
          "--lean-check-delay SECONDS shows a simulated result once the forum's clock reaches "
          "the write's second plus SECONDS; pending until then. Under a fixed clock the checks "
          "move when the clock is moved (and show pending again if it is set back before "
          "that time).",
          "--lean-check COMMAND: COMMAND is split into words as a shell would (blanks "
          "separate words, '...' and \"...\" quote, a backslash escapes) with nothing expanded, "
          "and its program is found on PATH at start. Each check runs it directly, never "
          "through a shell, with the code on standard input and the attachment's env in "
          "KLV_FORMAL_ENV, in a fresh temporary folder (also its TMPDIR and PWD) removed "
          "afterwards, in a process group of its own, with no core files. Exit status 0 is "
          "passed; anything else, a signal, the time limit or a failed start is failed.",
          "Limits of a command check: " + n(static_cast<uint64_t>(limits.time.count() / 1000)) +
              " s of wall-clock time (--lean-check-timeout) and " + n(limits.memoryBytes >> 20) +
              " MiB of data memory per process (--lean-check-memory; heap and private writable "
              "mappings, not the files it maps). At the time limit, and as soon as the checker "
              "exits, whatever is left of its process group is killed; a process that leaves "
              "the group (setsid) is beyond reach.",
          "output keeps the first " + n(limits.outputBytes) +
              " bytes the checker wrote on standard output and standard error together (bytes "
              "that are not UTF-8 read as U+FFFD), then one line in brackets, beginning "
              "\"[klv-sandbox:\", for each thing the sandbox did: the output cut, the time "
              "limit reached, a signal, a failed start.",
          "At most " + n(defaults.jobs) +
              " command checks (--lean-check-jobs) run at once, oldest first, beside the "
              "requests, which they never delay; at most " +
              n(defaults.queue) +
              " (--lean-check-queue) wait. A write that would queue one more is refused with "
              "503 and Retry-After (the time limit shared among the jobs, rounded up to "
              "seconds) and changes nothing.",
          "Stopping the sandbox ends the checks that run. With a --db file, the checks left "
          "waiting or running are taken up at the next start: by the command again, by the "
          "simulated rules, or, without --lean-check, they become unchecked. Results already "
          "recorded stay, whatever the next start's mode.",
      },
  };
}

}  // namespace sandbox
