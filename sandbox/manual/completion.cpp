/*
 * Writes the bash, zsh and fish completion scripts as strings, all from the table that flags()
 * returns. completionScript picks a writer by shell name; each writer walks the table and turns a
 * flag's value, hint, shorthand and repeatable mark into its own shell's syntax. Bash gets a
 * function that works out the candidates itself, while zsh and fish get declarations that the
 * shell interprets. Table text can pass through two layers, the completion syntax and then the
 * shell's quotes, so argumentsText has to run before singleQuoted.
 */
#include "sandbox/manual/completion.h"

#include <algorithm>

#include "sandbox/options.h"

namespace sandbox {
namespace {

std::string longName(const Flag& flag) {
  return "--" + std::string(flag.name);
}

// The names of the flags whose values take HINT, joined with "|" for a case.
std::string casePattern(ValueHint hint) {
  // A flag without a value is skipped whatever its hint says. The result is empty when no flag
  // matches, and the caller must then leave out the whole case arm.
  std::string out;
  for (const Flag& flag : flags()) {
    if (flag.value.empty() || flag.hint != hint) continue;
    out += (out.empty() ? "" : "|") + longName(flag);
  }
  return out;
}

// Gathers four lists in one pass, then pastes them into the script. The script first decides
// whether the cursor stands at a flag's value and answers that alone; otherwise it offers flag
// names.
std::string bashScript() {
  std::string all, again, valued, shorthands;
  for (const Flag& flag : flags()) {
    if (flag.shorthand) {
      // A shorthand marks its long name as given: -h for --help becomes "-h) given[--help]=1 ;;".
      // These arms must stay ahead of the general "-*)" arm, which would record "-h" under its own
      // name and leave --help on offer.
      shorthands += std::string(" -") + flag.shorthand + ") given[" + longName(flag) + "]=1 ;;";
    }
    all += " " + longName(flag);
    if (flag.repeatable) again += " " + longName(flag);
    if (!flag.value.empty()) valued += (valued.empty() ? "" : "|") + longName(flag);
  }
  // With "--db=f" split, the flag is the previous word while the cursor is on "=", and two words
  // back once a value is begun. Kept whole, the word is replaced as a whole, so "--db=" is saved
  // in prefix and put back before each candidate.
  std::string out =
      "# bash completion for klv-sandbox, written from its flag table.\n"
      "_klv_sandbox() {\n"
      "    local cur=${COMP_WORDS[COMP_CWORD]} prev= flag= prefix= word\n"
      "    (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "    # A value after \"=\": bash splits \"--db=f\" into three words when \"=\"\n"
      "    # breaks words (as it does by default), and keeps it whole otherwise.\n"
      "    if [[ $cur == = && $prev == --* ]]; then\n"
      "        flag=$prev cur=\n"
      "    elif [[ $prev == = ]] && (( COMP_CWORD >= 2 )); then\n"
      "        flag=${COMP_WORDS[COMP_CWORD-2]}\n"
      "    elif [[ $cur == --*=* ]]; then\n"
      "        flag=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}\n"
      "    else\n"
      "        case $prev in " +
      valued +
      ") flag=$prev ;; esac\n"
      "    fi\n"
      "    if [[ -n $flag ]]; then\n"
      "        case $flag in\n";
  // An arm with an empty pattern would be a bash syntax error, hence the test. mapfile takes one
  // reply per line, so file names with spaces stay whole.
  if (std::string files = casePattern(ValueHint::File); !files.empty()) {
    out += "            " + files +
           ")\n"
           "                compopt -o filenames 2>/dev/null\n"
           "                mapfile -t COMPREPLY < <(compgen -f -- \"$cur\") ;;\n";
  }
  for (const Flag& flag : flags()) {
    if (flag.value.empty() || flag.hint != ValueHint::Words) continue;
    // The words go between single quotes unescaped, so the table's words must hold no single
    // quote; compgen splits them at blanks.
    out += "            " + longName(flag) +
           ")\n"
           "                mapfile -t COMPREPLY < <(compgen -W '" +
           std::string(flag.words) + "' -- \"$cur\") ;;\n";
  }
  // A free value gets no candidates, and the return keeps flag names from being offered as a
  // value. The slice of COMP_WORDS leaves out the command and the word under the cursor, so a
  // half-typed flag does not count as given; cutting at "=" makes "--db=f" count as --db.
  out +=
      "            *) COMPREPLY=() ;;\n"
      "        esac\n"
      "        [[ -n $prefix ]] && COMPREPLY=(\"${COMPREPLY[@]/#/$prefix}\")\n"
      "        return 0\n"
      "    fi\n"
      "    # The flags not given yet, and those that may be given again.\n"
      "    local -A given=()\n"
      "    for word in \"${COMP_WORDS[@]:1:COMP_CWORD-1}\"; do\n"
      "        case $word in" +
      shorthands +
      " -*) given[${word%%=*}]=1 ;; esac\n"
      "    done\n"
      "    local candidates=()\n"
      "    for word in" +
      all + "; do\n";
  // The list starts with a space, which substr(1) drops: " --a --b" becomes the pattern "--a|--b".
  // That arm does nothing, so those flags stay candidates, while the others are skipped once
  // given. With no repeatable flag the pattern would be empty and break the script, so the plain
  // test is written instead.
  if (!again.empty()) {
    std::string repeatable = again.substr(1);
    std::replace(repeatable.begin(), repeatable.end(), ' ', '|');
    out += "        case $word in " + repeatable +
           ") ;; *) [[ -n ${given[$word]-} ]] && continue ;; esac\n";
  } else {
    out += "        [[ -n ${given[$word]-} ]] && continue\n";
  }
  out +=
      "        candidates+=(\"$word\")\n"
      "    done\n";
  out +=
      "    mapfile -t COMPREPLY < <(compgen -W \"${candidates[*]}\" -- \"$cur\")\n"
      "}\n"
      "complete -F _klv_sandbox klv-sandbox\n";
  return out;
}

// TEXT inside single quotes of a shell that ends a quote only at "'" (zsh),
// with backslashes doubled where the quote keeps them (fish).
std::string singleQuoted(std::string_view text, bool escapeBackslash) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += escapeBackslash ? "\\'" : "'\\''";
    } else if (c == '\\' && escapeBackslash) {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// TEXT as _arguments reads an explanation or a message: brackets and colons
// taken literally.
std::string argumentsText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Builds a single _arguments call with one quoted spec per continued line. A spec reads:
// exclusions in parentheses, "*" if repeatable, the name, the explanation in brackets, then
// ":message:action" for a value.
std::string zshScript() {
  std::string out =
      "#compdef klv-sandbox\n"
      "# zsh completion for klv-sandbox, written from its flag table.\n"
      "_arguments -S";
  for (const Flag& flag : flags()) {
    std::string explanation = "[" + argumentsText(menuDescription(flag.description)) + "]";
    std::string spec;
    bool alone = flag.name == "help" || flag.name == "version";
    if (alone) spec = "(- *)";  // nothing else goes with them
    if (flag.repeatable) spec += "*";
    std::string names = longName(flag);
    // The "=" lets the value follow either in the same word after "=" or as the next word.
    if (!flag.value.empty()) names += "=";
    if (flag.shorthand) {
      // Both names, each excluding the other.
      std::string shortName = std::string("-") + flag.shorthand;
      out += " \\\n    " +
             singleQuoted((alone ? "(- *)" : "(" + longName(flag) + ")") + shortName + explanation,
                          false);
      // The exclusion goes in front because _arguments expects it before the "*". A flag that
      // stands alone already excludes everything, its shorthand included.
      if (!alone) spec = "(" + shortName + ")" + spec;
    }
    spec += names + explanation;
    if (!flag.value.empty()) {
      // The action decides what is offered: _files for file names, a list such as "(on off)" for
      // fixed words, and a single space for a free value, where zsh shows the message but
      // completes nothing.
      spec += ":" + argumentsText(flag.value) + ":";
      if (flag.hint == ValueHint::File) {
        spec += "_files";
      } else if (flag.hint == ValueHint::Words) {
        spec += "(" + std::string(flag.words) + ")";
      } else {
        spec += " ";
      }
    }
    out += " \\\n    " + singleQuoted(spec, false);
  }
  return out + "\n";
}

// Writes one "complete" line per flag. The leading -e erases earlier entries, so loading the
// script again does not pile up duplicates, and -f turns file names off until a flag turns them
// on.
std::string fishScript() {
  std::string out =
      "# fish completion for klv-sandbox, written from its flag table.\n"
      "complete -c klv-sandbox -e\n"
      "# No words of its own: only flags, and file names where a flag takes one.\n"
      "complete -c klv-sandbox -f\n";
  for (const Flag& flag : flags()) {
    std::string line = "complete -c klv-sandbox";
    std::string seen = "-l " + std::string(flag.name);
    if (flag.shorthand) seen = std::string("-s ") + flag.shorthand + " " + seen;
    if (!flag.repeatable) {
      // Offered until given; its value is still completed right after it.
      std::string condition = "not __fish_seen_argument " + seen;
      // Once "--db " is typed the flag counts as seen, which would switch off this line and its
      // value completion with it. The second test keeps the line active while the last finished
      // word is the flag itself.
      if (!flag.value.empty()) {
        condition += "; or test (commandline -opc)[-1] = " + longName(flag);
      }
      line += " -n " + singleQuoted(condition, true);
    }
    if (flag.shorthand) line += std::string(" -s ") + flag.shorthand;
    line += " -l " + std::string(flag.name);
    if (!flag.value.empty()) {
      // -r demands a value and -F allows file names again despite the global -f; -x demands a
      // value without offering files.
      if (flag.hint == ValueHint::File) {
        line += " -r -F";
      } else if (flag.hint == ValueHint::Words) {
        line += " -x -a " + singleQuoted(flag.words, true);
      } else {
        line += " -x";
      }
    }
    line += " -d " + singleQuoted(menuDescription(flag.description), true);
    out += line + "\n";
  }
  return out;
}

}  // namespace

// Cuts at "; " or " (", whichever comes first: "keep data (in FILE); more" gives "keep data". A
// mark that is absent yields npos, the largest size_t, so min ignores it, and with neither present
// substr takes the whole text.
std::string menuDescription(std::string_view description) {
  size_t end = std::min(description.find("; "), description.find(" ("));
  return std::string(description.substr(0, end));
}

// The name must match exactly, in lower case; anything else fails with a message that repeats it.
text::Result<std::string> completionScript(std::string_view shell) {
  if (shell == "bash") return bashScript();
  if (shell == "zsh") return zshScript();
  if (shell == "fish") return fishScript();
  return text::Failure{"no completion script for \"" + std::string(shell) +
                       "\": bash, zsh or fish"};
}

}  // namespace sandbox
