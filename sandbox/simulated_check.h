// The rules `--lean-check simulate` judges an attachment by, in place of
// Lean: deterministic, so that a test knows the result before it posts.
//  1. A line comment "-- sandbox-check: RESULT", RESULT being passed, failed
//     or pending, chooses the result (the first such comment counts); text
//     after RESULT becomes the output, and the output of a failed one
//     without text names the marker's line. pending never ends.
//  2. Otherwise the word sorry or admit outside comments and string
//     literals fails the attachment, with a line per occurrence in Lean's
//     form: "<stdin>:LINE:COLUMN: warning: declaration uses 'sorry'" (lines
//     from 1, columns from 0, in characters).
//  3. Anything else passes, with no output.
#pragma once

#include <string>
#include <string_view>

namespace sandbox {

enum class CheckResult { Passed, Failed, Pending };

// "passed", "failed" or "pending".
const char* checkResultName(CheckResult result);

struct SimulatedCheck {
  CheckResult result = CheckResult::Passed;
  std::string output;
};

// The result the rules give CODE.
SimulatedCheck simulateCheck(std::string_view code);

}  // namespace sandbox
