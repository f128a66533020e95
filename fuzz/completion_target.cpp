// Completion requests through the program: "__complete" or
// "__completeNoDesc" and fuzzed words, under a fuzzed choice of the
// variables that switch descriptions off. Checked: no request is ever sent;
// the answer ends in a directive this program gives (0 or 4) and the closing
// line names it; every candidate starts with the word being completed, has
// no white space at either end and no description when they are off; the
// request without descriptions answers the same values; a request without
// words is an error with status 1.
//
// The input: one byte of choices (bit 0: ask as "__completeNoDesc"; bits
// 1-3: KLV_COMPLETION_DESCRIPTIONS; bits 4-5: the shared variable for the
// same setting), then the words after the request's name, separated by NUL
// bytes.
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/complete.h"
#include "fuzz/check.h"
#include "fuzz/input.h"
#include "fuzz/program.h"
#include "fuzz/targets.h"
#include "text/ascii.h"

namespace fuzz {
namespace {

constexpr size_t kMostWords = 32;

// A variable set to one of a few values, or unset (nullptr).
void setVariable(const char* name, const char* value) {
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t feed = text.find('\n');
    lines.emplace_back(text.substr(0, feed));
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

struct Answer {
  std::vector<std::string> candidates;
  int directive = -1;
};

// The answer on standard output: candidate lines, then ":" and the directive.
Answer answerOf(const ProgramRun& run) {
  Answer answer;
  expect(run.out.ends_with("\n"), "the answer ends in a line feed: " + shown(run.out));
  answer.candidates = linesOf(run.out);
  if (answer.candidates.empty()) return answer;
  std::string last = answer.candidates.back();
  answer.candidates.pop_back();
  bool number = last.size() >= 2 && last[0] == ':' &&
                last.find_first_not_of("0123456789", 1) == std::string::npos && last.size() < 6;
  expect(number, "the last line is the directive: " + shown(last));
  if (number) answer.directive = std::atoi(last.c_str() + 1);
  return answer;
}

// The value of a candidate: the text before its tab.
std::string valueOf(const std::string& candidate) {
  return candidate.substr(0, candidate.find('\t'));
}

std::string trimmed(std::string_view text) {
  return std::string(text::trim(text));
}

void checkAnswer(const ProgramRun& run, const cli::Args& words, bool descriptionsOff) {
  expect(run.exitStatus == 0, "a completion request ends with status 0: " + shown(run.err));
  Answer answer = answerOf(run);
  expect(
      answer.directive == cli::kDirectiveDefault || answer.directive == cli::kDirectiveNoFileComp,
      "the directive is 0 or 4: " + shown(run.out));
  if (answer.directive < 0) return;
  std::string closing =
      "Completion ended with directive: " + cli::directiveNames(answer.directive) + "\n";
  expect(run.err.ends_with(closing), "the closing line names the directive: " + shown(run.err));
  const std::string& partial = words.back();
  for (const std::string& candidate : answer.candidates) {
    expect(trimmed(candidate) == candidate, "a candidate is trimmed: " + shown(candidate));
    if (descriptionsOff) {
      expect(candidate.find('\t') == std::string::npos,
             "no description when they are off: " + shown(candidate));
    }
    expect(valueOf(candidate).starts_with(partial),
           "a candidate starts with the word completed: " + shown(candidate) + " for " +
               shown(partial));
  }
}

}  // namespace

void fuzzCompletion(const uint8_t* data, size_t size) {
  Input in(data, size);
  uint8_t choices = in.byte();
  const char* values[] = {nullptr, "", "false", "0", "F", "true", "yes", "FALSE"};
  const char* descriptions = values[(choices >> 1) & 7];
  const char* shared = values[4 + ((choices >> 4) & 3)];  // "F", "true", "yes", "FALSE"
  if ((choices >> 4 & 3) == 1) shared = nullptr;
  setVariable("KLV_COMPLETION_DESCRIPTIONS", descriptions);
  setVariable("SHELL_COMPLETION_DESCRIPTIONS", shared);
  // Descriptions are off when the program's variable reads false, or, when
  // it is unset or empty, the shared one does.
  std::string_view setting = descriptions && *descriptions ? descriptions : shared ? shared : "";
  bool readsFalse = setting == "false" || setting == "0" || setting == "F" || setting == "FALSE";

  cli::Args words = wordsOf(in.rest(), kMostWords);
  const bool noDesc = choices & 1;
  cli::Args line = words;
  line.insert(line.begin(), noDesc ? "__completeNoDesc" : "__complete");
  StandInAnswer unused;
  ProgramRun run = runProgram(line, unused);
  expect(run.requests.empty(), "a completion request sends nothing");
  if (words.empty()) {
    expect(run.exitStatus == 1 && run.out.empty() &&
               run.err.starts_with("Error: requires at least 1 arg(s), only received 0\n"),
           "a request without words is an error: " + shown(run.err));
    return;
  }
  checkAnswer(run, words, noDesc || readsFalse);

  // The other name: the same values, with descriptions only where both keep them.
  line[0] = noDesc ? "__complete" : "__completeNoDesc";
  ProgramRun other = runProgram(line, unused);
  checkAnswer(other, words, !noDesc || readsFalse);
  const ProgramRun& withDesc = noDesc ? other : run;
  const ProgramRun& without = noDesc ? run : other;
  std::vector<std::string> cut;
  for (const std::string& candidate : linesOf(withDesc.out)) {
    cut.push_back(trimmed(valueOf(candidate)));
  }
  expect(cut == linesOf(without.out), "__completeNoDesc answers the values of __complete: " +
                                          shown(without.out) + " vs " + shown(withDesc.out));
}

}  // namespace fuzz
