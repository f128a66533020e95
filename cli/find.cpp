/*
 * Walks from the root command down to the command that the words name. findCommand takes the first
 * command word, descends to the child it names and removes the word, then looks again with the
 * child's flags. Finding and removing share scanCommandWords, so both agree on which words are
 * values of flags. Words that are not removed keep their order, flags included.
 */
#include "cli/find.h"

#include "cli/suggest.h"
#include "text/quote.h"

namespace cli {

namespace {

enum class WordRole { CommandWord, TakesValue, Other, EndOfFlags };

// How the scan for command words treats one word.
WordRole roleOf(const FlagTable& flags, const std::string& word) {
  if (word == "--") return WordRole::EndOfFlags;
  const bool hasEquals = word.find('=') != std::string::npos;
  if (word.size() >= 2 && word[0] == '-' && word[1] == '-') {
    if (hasEquals) return WordRole::Other;
    // An unknown flag counts as taking a value, so "--unknown thread list" has "list" as its first
    // command word.
    return flags.hasImplicitValue(std::string_view(word).substr(2)) ? WordRole::Other
                                                                    : WordRole::TakesValue;
  }
  if (word.size() == 2 && word[0] == '-' && !hasEquals) {
    return flags.shorthandHasImplicitValue(word[1]) ? WordRole::Other : WordRole::TakesValue;
  }
  if (!word.empty() && word[0] != '-') return WordRole::CommandWord;
  return WordRole::Other;
}

// Calls visit(index) for every command word of words, in order, until visit
// returns false.
template <typename Visit>
void scanCommandWords(const FlagTable& flags, const Args& words, Visit visit) {
  for (size_t i = 0; i < words.size(); ++i) {
    switch (roleOf(flags, words[i])) {
      case WordRole::EndOfFlags:
        return;
      case WordRole::TakesValue:
        // Steps over the value whatever it looks like, even "--".
        ++i;
        break;
      case WordRole::CommandWord:
        if (!visit(i)) return;
        break;
      case WordRole::Other:
        break;
    }
  }
}

}  // namespace

size_t firstCommandWord(const FlagTable& flags, const Args& words) {
  size_t first = words.size();
  scanCommandWords(flags, words, [&](size_t i) {
    first = i;
    return false;
  });
  return first;
}

// Compares command words only, so a flag value equal to word stays. Without a match, at remains
// words.size() and the whole list is copied.
Args removeCommandWord(const FlagTable& flags, const Args& words, std::string_view word) {
  size_t at = words.size();
  scanCommandWords(flags, words, [&](size_t i) {
    if (words[i] != word) return true;
    at = i;
    return false;
  });
  Args rest;
  rest.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    if (i != at) rest.push_back(words[i]);
  }
  return rest;
}

text::Result<Found> findCommand(Cmd& root, const Args& words) {
  Found result{&root, words};
  while (true) {
    // Built anew for each command, because the flags in effect decide which words are values.
    const FlagTable flags = result.cmd->effectiveFlags();
    const size_t first = firstCommandWord(flags, result.rest);
    if (first == result.rest.size()) break;
    Cmd* child = result.cmd->child(result.rest[first]);
    if (child == nullptr) break;
    child->setCalledAs(result.rest[first]);
    // The word passed is a view into the old list, which lives until the new one is assigned. Each
    // turn shortens rest by one word, so the walk ends.
    result.rest = removeCommandWord(flags, result.rest, result.rest[first]);
    result.cmd = child;
  }
  Cmd& found = *result.cmd;
  // Only a root with children and check kind None rejects a leftover word; a deeper command gets
  // it back in rest.
  if (found.argCheck().kind == ArgCheck::None && found.parent() == nullptr &&
      !found.children().empty()) {
    const FlagTable flags = found.effectiveFlags();
    const size_t first = firstCommandWord(flags, result.rest);
    if (first < result.rest.size()) {
      const std::string& word = result.rest[first];
      return text::Failure{"unknown command " + text::quote(word) + " for " +
                           text::quote(found.commandPath()) +
                           suggestionBlock(suggestCommands(found, word))};
    }
  }
  return result;
}

}  // namespace cli
