// Answering a shell's completion request: the candidates for the word under
// the cursor, computed from the command tree, and the answer written from them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "text/failure.h"

namespace cli {

// The two names of the request command that the scripts call on a Tab press;
// the second asks for candidates without descriptions.
inline constexpr std::string_view kRequestName = "__complete";
inline constexpr std::string_view kRequestNoDescName = "__completeNoDesc";

// Bits of the directive, the last line of an answer, telling the script how to
// treat the candidates.
enum Directive : int {
  kDirectiveDefault = 0,        // sort, add a space, fall back to file names
  kDirectiveError = 1,          // offer nothing at all
  kDirectiveNoSpace = 2,        // no space after the sole candidate
  kDirectiveNoFileComp = 4,     // no file names when nothing is left
  kDirectiveFilterFileExt = 8,  // candidates are file-name extensions
  kDirectiveFilterDirs = 16,    // complete directories only
  kDirectiveKeepOrder = 32,     // keep the candidates' order
};

// What a completion request offers.
struct Completion {
  std::vector<std::string> candidates;  // "value" or "value\tdescription"
  int directive = kDirectiveDefault;
};

// The candidates for words: the words of the line after the program name, the
// partial word under the cursor last (at least one word). The commands listed
// in offerNothing offer no candidates of their own and want no file names.
// Fails with why nothing can be offered (an unknown command word, flags that
// do not parse, a flag the command does not have); the answer is then no
// candidate and the default directive.
text::Result<Completion> completeWords(Cmd& root, const Args& words,
                                       const std::vector<const Cmd*>& offerNothing);

// How the answer is written.
struct AnswerOptions {
  bool descriptions = true;  // keep the text after a candidate's tab
  bool activeHelp = true;    // keep "_activeHelp_ " lines
};

// Marks a candidate that the shell shows as a message, not as a choice.
inline constexpr std::string_view kActiveHelpMarker = "_activeHelp_ ";

// Standard output of the answer: one line per candidate, then ":directive".
std::string answerText(const Completion& completion, const AnswerOptions& options);
// The set bits of directive by name, joined by ", " ("default" for 0).
std::string directiveNames(int directive);

// The options that the environment chooses for the program named rootName;
// descriptions are also off when the request came as "__completeNoDesc".
AnswerOptions answerOptionsFromEnv(std::string_view rootName, bool noDescRequested);
// NAME_SUFFIX upper-cased, other characters than A-Z, 0-9 and "_" made "_".
std::string envVarName(std::string_view rootName, std::string_view suffix);

// Appends text to the file named by BASH_COMP_DEBUG_FILE when that is set,
// creating it with mode 0644; a file that cannot be opened is ignored.
void appendDebugFile(std::string_view text);

}  // namespace cli
