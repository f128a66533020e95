// Answers of the completion request command, as the shell scripts read them:
// candidate lines and the directive on standard output, the closing line (and
// an error line) on standard error, status 0.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/text.h"

namespace {

using testsupport::Env;
using testsupport::klv;

struct Answer {
  std::vector<std::string> args;
  std::string out;
  Env env = {};
};

void expectAnswers(const std::vector<Answer>& answers) {
  for (const Answer& a : answers) {
    std::string line;
    for (const std::string& w : a.args) line += " [" + w + "]";
    SCOPED_TRACE("klv" + line);
    auto r = klv(a.args, a.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, a.out);
  }
}

// The commands a help lists, as candidates: "name\tshort text" (or the name
// alone without descriptions), in the same order, which is the order of
// names. The lists themselves are pinned once, in the help tests.
std::string candidatesOf(const std::vector<std::string>& group, bool descriptions) {
  std::vector<std::string> args = group;
  args.push_back("--help");
  std::string out;
  for (const testsupport::Listed& c : testsupport::listedCommands(klv(args).out)) {
    out += descriptions ? c.name + "\t" + c.shortText + "\n" : c.name + "\n";
  }
  return out;
}

// The root's answer: first its nameless help command (an empty line), then
// its commands.
std::string rootCandidates() {
  return "\n" + candidatesOf({}, true) + ":4\n";
}

const std::string kReportRequired =
    "--reason\tReason: spam, off-topic, abuse, other\n"
    "--target\tTarget type: thread, reply, dm\n"
    "--target-id\tTarget ID\n";

TEST(CompletionAnswers, CommandsFlagsAndArgumentsWithTheirDirectives) {
  expectAnswers({
      {{"__complete", ""}, rootCandidates()},
      {{"__completeNoDesc", "thread", ""}, candidatesOf({"thread"}, false) + ":4\n"},
      {{"__complete", "thread", "list", "-"},
       "--text\tPretty-print output (default: raw JSON)\n"
       "--author\tFilter by author name\n"
       "--help\thelp for list\n"
       "-h\thelp for list\n"
       "--limit\tLimit\n"
       "--offset\tOffset\n"
       "--q\tFull-text search query\n"
       "--sort\tSort: new, hot, top, active\n"
       "--tag\tFilter by tag\n"
       ":4\n"},
      {{"__complete", "report", ""}, kReportRequired + ":0\n"},
      {{"__complete", "report", "-"}, kReportRequired + ":4\n"},
      {{"__complete", "thread", "list", "--limit", ""}, ":0\n"},
      {{"__complete", "thread", "view", ""}, ":0\n"},
  });
}

TEST(CompletionAnswers, FlagNames) {
  expectAnswers({
      // Flag parsing is off for the request: "--help" is the partial word.
      {{"__complete", "--help"}, "--help\thelp for klv\n:4\n"},
      // A flag already given is not offered again...
      {{"__complete", "thread", "vote", "1", "--up", "-"},
       "--text\tPretty-print output (default: raw JSON)\n--down\tDownvote\n"
       "--help\thelp for vote\n-h\thelp for vote\n:4\n"},
      // ...except a list flag, which may be given again.
      {{"__complete", "thread", "create", "--title", "t", "--tag", "a", "-"},
       "--text\tPretty-print output (default: raw JSON)\n--body\tThread body\n"
       "--formal-code\tLean formal code\n"
       "--formal-env\tLean environment (e.g. lean-4.28.0-mathlib)\n"
       "--help\thelp for create\n-h\thelp for create\n--tag\tTags\n:4\n"},
      // While a required flag is missing, only missing required flags are offered.
      {{"__complete", "thread", "create", "--t"}, "--title\tThread title\n:4\n"},
      {{"__complete", "report", "--target", "thread", "-"},
       "--reason\tReason: spam, off-topic, abuse, other\n--target-id\tTarget ID\n:4\n"},
      // Nothing matches the partial word.
      {{"__complete", "thread", "list", "--x"}, ":4\n"},
  });
}

TEST(CompletionAnswers, WordsAndValues) {
  expectAnswers({
      {{"__complete", "th"}, "thread\tManage threads\n:4\n"},
      {{"__complete", "completion", ""},
       "bash\tGenerate the autocompletion script for bash\n"
       "fish\tGenerate the autocompletion script for fish\n"
       "powershell\tGenerate the autocompletion script for powershell\n"
       "zsh\tGenerate the autocompletion script for zsh\n:4\n"},
      // The shell commands offer nothing and no file names.
      {{"__complete", "completion", "bash", ""}, ":4\n"},
      // A boolean flag takes no value: the positional word is completed.
      {{"__complete", "thread", "vote", "1", "--up", ""}, ":0\n"},
      // Values after "=" and after a flag that takes one: nothing, files.
      {{"__complete", "thread", "list", "--limit="}, ":0\n"},
      {{"__complete", "thread", "list", "--sort", "h"}, ":0\n"},
      // A positional word already given: no subcommands.
      {{"__complete", "thread", "view", "1", ""}, ":0\n"},
      // Global flags before the command words are passed over.
      {{"__complete", "--text", "thread", "l"}, "list\tList threads\n:4\n"},
      // After "--" no flag is completed.
      {{"__complete", "thread", "list", "--", "-"}, ":0\n"},
      // Help asked for in the words: nothing to offer.
      {{"__complete", "thread", "list", "--help", ""}, ":4\n"},
      {{"__complete", "thread", "list", "-h", "-"}, ":4\n"},
      {{"__complete", "thread", "list", "--help=false", "--l"}, ":4\n"},
  });
}

TEST(CompletionAnswers, Descriptions) {
  expectAnswers({
      {{"__complete", "th"}, "thread\n:4\n", {{"KLV_COMPLETION_DESCRIPTIONS", "false"}}},
      {{"__complete", "th"}, "thread\n:4\n", {{"KLV_COMPLETION_DESCRIPTIONS", "0"}}},
      {{"__complete", "th"},
       "thread\tManage threads\n:4\n",
       {{"KLV_COMPLETION_DESCRIPTIONS", "yes"}}},
      {{"__complete", "th"},
       "thread\tManage threads\n:4\n",
       {{"KLV_COMPLETION_DESCRIPTIONS", "true"}}},
      // The program-independent setting counts only when the program's own is
      // unset or empty.
      {{"__complete", "th"}, "thread\n:4\n", {{"SHELL_COMPLETION_DESCRIPTIONS", "F"}}},
      {{"__complete", "th"},
       "thread\n:4\n",
       {{"KLV_COMPLETION_DESCRIPTIONS", ""}, {"SHELL_COMPLETION_DESCRIPTIONS", "FALSE"}}},
      {{"__complete", "th"},
       "thread\tManage threads\n:4\n",
       {{"KLV_COMPLETION_DESCRIPTIONS", "1"}, {"SHELL_COMPLETION_DESCRIPTIONS", "false"}}},
      // Active help is off, which changes nothing: no candidate is active help.
      {{"__complete", "th"}, "thread\tManage threads\n:4\n", {{"KLV_ACTIVE_HELP", "0"}}},
      // The request's own name decides, also when the line it completes starts
      // with the other request name.
      {{"__completeNoDesc", "__complete", "--t"}, "--text\n:4\n"},
      {{"__complete", "__completeNoDesc", "--t"},
       "--text\tPretty-print output (default: raw JSON)\n:4\n"},
  });
}

TEST(CompletionAnswers, ErrorsGoToStandardErrorWithDirectiveZero) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"__complete", "foo", ""},
       "[Debug] [Error] unable to find a command for arguments: [foo]\n"},
      {{"__complete", "foo", "--text", "bar", ""},
       "[Debug] [Error] unable to find a command for arguments: [foo --text bar]\n"},
      {{"__complete", "thread", "list", "--bogus", "x", ""},
       "[Debug] [Error] Error while parsing flags from args [--bogus x]: unknown flag: --bogus\n"},
      {{"__complete", "thread", "list", "--bogus=x"},
       "[Debug] [Error] Subcommand 'list' does not support flag 'bogus'\n"},
      {{"__complete", "thread", "list", "--limit", "abc", ""},
       "[Debug] [Error] Error while parsing flags from args [--limit abc]: invalid argument "
       "\"abc\" for \"--limit\" flag: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    auto r = klv(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ":0\n");
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_NE(r.err.find("\nCompletion ended with directive: "), std::string::npos) << r.err;
  }
}

TEST(CompletionAnswers, ClosingLineNamesTheDirective) {
  auto four = klv({"__complete", "th"});
  auto zero = klv({"__complete", "thread", "view", ""});
  EXPECT_EQ(four.err, "Completion ended with directive: no-file-completion\n");
  EXPECT_EQ(zero.err, "Completion ended with directive: default\n");
}

TEST(CompletionAnswers, RequestWithoutWordsIsAnExecutionError) {
  auto r = klv({"__complete"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: requires at least 1 arg(s), only received 0\n"
            "Usage:\n"
            "  klv __complete [command-line]\n"
            "\n"
            "Aliases:\n"
            "  __complete, __completeNoDesc\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for __complete\n"
            "\n"
            "Global Flags:\n"
            "      --text   Pretty-print output (default: raw JSON)\n"
            "\n");
}

TEST(CompletionAnswers, RequestCommandExistsOnlyForTheRequest) {
  auto help = klv({"--help"});
  EXPECT_EQ(help.out.find("__complete"), std::string::npos);
  auto r = klv({"thread", "__complete", ""});
  EXPECT_EQ(r.status, 0);  // an extra word under a group: its help
  EXPECT_EQ(r.out.find("Completion ended"), std::string::npos);
}

TEST(CompletionAnswers, DebugFileIsAppendedWithMode0644) {
  ::umask(022);  // the mode asked for, 0644, is then the mode the file gets
  testsupport::TempDir dir;
  const std::string file = dir.file("debug.log");
  Env env = {{"BASH_COMP_DEBUG_FILE", file}};
  const std::string line = "[Debug] [Error] unable to find a command for arguments: [foo]\n";
  EXPECT_EQ(klv({"__complete", "foo", ""}, env).status, 0);
  EXPECT_EQ(klv({"__complete", "foo", ""}, env).status, 0);
  EXPECT_EQ(testsupport::readFile(file), line + line);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A request without an error writes nothing; one that cannot open the file
  // still answers.
  klv({"__complete", "th"}, env);
  EXPECT_EQ(testsupport::readFile(file), line + line);
  auto r = klv({"__complete", "foo", ""}, {{"BASH_COMP_DEBUG_FILE", dir.file("no/such/dir")}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ":0\n");
}

}  // namespace
