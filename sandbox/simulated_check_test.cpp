// The simulated rule set: markers choose, sorry and admit fail where Lean
// would read them as terms, anything else passes.
#include "sandbox/simulated_check.h"

#include <gtest/gtest.h>

namespace sandbox {
namespace {

// One row of the rule table. The reason text is printed when the row fails, so a broken rule can
// be found without counting rows.
struct Case {
  const char* why;
  // A std::string rather than a char pointer, because one row begins with a NUL byte. It is built
  // with the explicit length 7, which keeps the space and the word after the NUL.
  std::string code;
  CheckResult result;
  // The whole expected output, positions included. Two findings are joined by one line feed with
  // none after the last, since simulateCheck drops the final one.
  std::string output;
};

// The positions pin how the scanner counts. In the row with α and é, sorry stands at column 16,
// though it starts at byte 18, because each of those letters takes two bytes but one column.
// Markers are tried in both orders around sorry: a marker returns its result at once, so findings
// gathered before it are dropped.
TEST(SimulatedCheck, JudgesByTheDocumentedRules) {
  const Case cases[] = {
      {"a plain proof", "theorem t : 1 = 1 := rfl", CheckResult::Passed, ""},
      {"sorry as a term", "theorem t : 1 = 2 := sorry", CheckResult::Failed,
       "<stdin>:1:21: warning: declaration uses 'sorry'"},
      {"admit as a tactic, on a later line, after a tab", "theorem t : 1 = 2 := by\n\tadmit",
       CheckResult::Failed, "<stdin>:2:1: warning: declaration uses 'sorry'"},
      {"every occurrence gets its line", "example : True := sorry\nexample : False := by sorry",
       CheckResult::Failed,
       "<stdin>:1:18: warning: declaration uses 'sorry'\n"
       "<stdin>:2:22: warning: declaration uses 'sorry'"},
      {"columns count characters, not bytes", "def α := \"é\" ++ sorry", CheckResult::Failed,
       "<stdin>:1:16: warning: declaration uses 'sorry'"},
      {"a line comment", "theorem t : 1 = 1 := rfl -- sorry, later", CheckResult::Passed, ""},
      {"nested block comments", "/- outer /- inner -/ still sorry -/ def x := 1",
       CheckResult::Passed, ""},
      {"a doc comment", "/-- uses no sorry -/ def x := 1", CheckResult::Passed, ""},
      {"a string with an escaped quote", "def s := \"say \\\"sorry\\\" admit\"",
       CheckResult::Passed, ""},
      {"names that only contain the word",
       "def sorry_free := 1\ndef admit' := sorryAx\ndef x := Foo.sorry\ndef «sorry» := 2",
       CheckResult::Passed, ""},
      {"a character literal before the word", "def c := 'a' sorry", CheckResult::Failed,
       "<stdin>:1:13: warning: declaration uses 'sorry'"},
      {"a prime ends a name, not a character", "def h' := sorry", CheckResult::Failed,
       "<stdin>:1:10: warning: declaration uses 'sorry'"},
      {"Greek letters belong to names", "def sorryα := 1", CheckResult::Passed, ""},
      {"an arrow does not", "def f : Nat→Nat := fun _ => sorry", CheckResult::Failed,
       "<stdin>:1:28: warning: declaration uses 'sorry'"},
      {"a marker chooses passed over sorry", "-- sandbox-check: passed\nexample : False := sorry",
       CheckResult::Passed, ""},
      {"a marker's text becomes the output",
       "theorem t : 1 = 1 := rfl\n  --   sandbox-check: failed   <stdin>:1:0: error: boom  ",
       CheckResult::Failed, "<stdin>:1:0: error: boom"},
      {"a failed marker without text names its line", "def x := 1\n-- sandbox-check: failed",
       CheckResult::Failed, "<stdin>:2:0: error: the sandbox-check marker chose failed"},
      {"pending shows no output", "-- sandbox-check: pending ignored", CheckResult::Pending, ""},
      {"the first marker counts", "-- sandbox-check: failed first\n-- sandbox-check: passed second",
       CheckResult::Failed, "first"},
      {"a marker after sorry still chooses", "def x := sorry\n-- sandbox-check: passed",
       CheckResult::Passed, ""},
      {"an unknown result fails and says why", "-- sandbox-check: fail", CheckResult::Failed,
       "<stdin>:1:0: error: the sandbox-check marker names \"fail\"; it takes passed, failed or "
       "pending"},
      {"a marker inside a block comment is no marker", "/- -- sandbox-check: failed -/ def x := 1",
       CheckResult::Passed, ""},
      {"a marker inside a string is no marker", "def s := \"-- sandbox-check: failed\"",
       CheckResult::Passed, ""},
      {"an unterminated comment ends the code", "def x := 1 /- sorry", CheckResult::Passed, ""},
      {"an unterminated string ends the code", "def s := \"sorry", CheckResult::Passed, ""},
      {"bytes that are not UTF-8 count as characters", "\xff\xfe sorry\x80", CheckResult::Failed,
       "<stdin>:1:3: warning: declaration uses 'sorry'"},
      {"a NUL byte is a character like another", std::string("\0 sorry", 7), CheckResult::Failed,
       "<stdin>:1:2: warning: declaration uses 'sorry'"},
  };
  for (const Case& c : cases) {
    SimulatedCheck check = simulateCheck(c.code);
    // Both sides are char pointers, which EXPECT_EQ compares by address, not by content. The check
    // relies on checkResultName giving the same literal for the same result. Comparing against a
    // name written out here would need EXPECT_STREQ.
    EXPECT_EQ(checkResultName(check.result), checkResultName(c.result)) << c.why;
    EXPECT_EQ(check.output, c.output) << c.why;
  }
}

// Checks that line comments, nested-comment handling and names keep their place over a long input.
// No time is asserted, so a scan that became quadratic would show only as a slow test.
TEST(SimulatedCheck, ReadsAMegabyteOfCodeInOnePass) {
  // Each copy holds a block comment, a proof and a line comment that is no marker, and ends its
  // own line. The scanner must therefore come back to column 0 for the final example.
  std::string code;
  while (code.size() < (1 << 20)) code += "/- a -/ theorem t : 1 = 1 := rfl -- note\n";
  code += "example : False := sorry";
  SimulatedCheck check = simulateCheck(code);
  EXPECT_EQ(check.result, CheckResult::Failed);
  // The line number is left out since it depends on how many copies the loop added. The column
  // does not: "example : False := " is 19 characters long, so sorry starts at column 19.
  EXPECT_TRUE(check.output.ends_with(":19: warning: declaration uses 'sorry'")) << check.output;
}

}  // namespace
}  // namespace sandbox
