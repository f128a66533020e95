#include "cli/dispatch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "cli/help.h"
#include "cli/memory_streams.h"
#include "cli/test_tree.h"

namespace cli {
namespace {

using testing::lastRun;
using testing::programTree;
using testing::runProgram;

TEST(Dispatch, ActionGetsItsCommandAndPositionalWords) {
  auto root = programTree();
  lastRun() = {};
  auto result = testing::dispatchCaptured(
      *root, {"--text", "thread", "list", "--sort", "hot", "extra", "--limit", "0x10"});
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.out + result.err, "");
  EXPECT_EQ(lastRun().path, "klv thread list");
  EXPECT_EQ(lastRun().args, Args{"extra"});
  Cmd& list = *root->children()[3]->children()[1];
  EXPECT_EQ(list.getInt("limit"), 16);
  EXPECT_EQ(list.getString("sort"), "hot");
  EXPECT_TRUE(list.getBool("text"));
  EXPECT_TRUE(list.changed("text"));
  EXPECT_FALSE(list.changed("offset"));
  EXPECT_FALSE(list.changed("no-such-flag"));
  EXPECT_TRUE(root->getBool("text"));  // one record for the whole tree

  auto again = programTree();
  ASSERT_TRUE(testing::dispatchCaptured(
                  *again, {"thread", "create", "--title", "t", "--tag", "a,b", "--tag", "c"})
                  .ok);
  Cmd& create = *again->children()[3]->children()[0];
  EXPECT_EQ(create.getStringList("tag"), (Args{"a", "b", "c"}));
  EXPECT_EQ(create.getStringList("title"), Args{});
}

// Outcomes in the fixed order of checks: parse, help flag, missing action,
// argument check, required flags.
TEST(Dispatch, OrderOfChecks) {
  struct Case {
    Args words;
    bool ok;
    std::string firstErrLine;  // "" = nothing on standard error
    bool helpOnOut;
    bool ran;
  };
  const Case cases[] = {
      {{"thread", "list", "--limit", "abc", "--help"},
       false,
       "Error: invalid argument \"abc\" for \"--limit\" flag: parseInt: parsing \"abc\": invalid "
       "syntax",
       false,
       false},
      {{"thread", "create", "--help"}, true, "", true, false},
      {{"thread", "view", "1", "2", "-h"}, true, "", true, false},
      {{"thread", "view", "--help=false", "1"}, true, "", false, true},
      {{"thread", "foo", "--bogus"}, false, "Error: unknown flag: --bogus", false, false},
      {{"completion", "foo"}, true, "", true, false},
      {{"thread", "view"}, false, "Error: accepts 1 arg(s), received 0", false, false},
      {{"thread", "view", "1", "2"}, false, "Error: accepts 1 arg(s), received 2", false, false},
      {{"thread", "vote", "1", "--up", "false"},
       false,
       "Error: accepts 1 arg(s), received 2",
       false,
       false},
      {{"thread", "create"}, false, "Error: required flag(s) \"title\" not set", false, false},
      {{"thread", "create", "--title", ""}, true, "", false, true},
      {{"report"},
       false,
       "Error: required flag(s) \"reason\", \"target\", \"target-id\" not set",
       false,
       false},
      {{"report", "--target", "t", "x"},
       false,
       "Error: required flag(s) \"reason\", \"target-id\" not set",
       false,
       false},
      {{"thread", "view", "-5"}, false, "Error: unknown shorthand flag: '5' in -5", false, false},
      {{"thread", "view", "--", "-5"}, true, "", false, true},
      {{"thread", "--up", "vote", "5"}, false, "Error: unknown flag: --up", false, false},
      {{"--version"}, false, "Error: unknown flag: --version", false, false},
      {{"version", "extra", "words"}, true, "", false, true},
      {{"help"}, false, "Error: unknown command \"help\" for \"klv\"", false, false},
      {{"help", "thread"}, false, "Error: unknown command \"help\" for \"klv\"", false, false},
      {{"foo", "--help"}, false, "Error: unknown command \"foo\" for \"klv\"", false, false},
      {{"Thread"}, false, "Error: unknown command \"Thread\" for \"klv\"", false, false},
  };
  for (const auto& c : cases) {
    auto result = runProgram(c.words);
    EXPECT_EQ(result.ok, c.ok) << c.words[0] << " " << c.words.back();
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.firstErrLine) << c.words.back();
    EXPECT_EQ(!result.out.empty(), c.helpOnOut) << c.words.back();
    EXPECT_EQ(lastRun().count, c.ran ? 1 : 0) << c.words.back();
  }
  runProgram({"thread", "view", "--", "-5"});
  EXPECT_EQ(lastRun().args, Args{"-5"});
}

// An action prints its own failure; dispatch adds nothing and the run fails.
text::Result<void> failInItsOwnWords(Cmd&, const Args&, const Streams& streams) {
  std::fputs("in its own words\n", streams.err);
  return text::Failure{"in its own words"};
}
// A command-line failure that only the action finds, reported with the
// renderer's execution error form.
text::Result<void> failAsTheCommandLine(Cmd& cmd, const Args&, const Streams& streams) {
  reportFailure(FailureKind::Execution, "could not write", cmd, streams.err);
  return text::Failure{"could not write"};
}

TEST(Dispatch, ActionFailuresEndWithStatusOne) {
  Cmd root("tool", "");
  root.add(std::make_unique<Cmd>("quiet", "")).setAction(failInItsOwnWords);
  root.add(std::make_unique<Cmd>("loud", "")).setAction(failAsTheCommandLine);
  auto quiet = testing::dispatchCaptured(root, {"quiet"});
  EXPECT_FALSE(quiet.ok);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "in its own words\n");
  auto loud = testing::dispatchCaptured(root, {"loud"});
  EXPECT_FALSE(loud.ok);
  EXPECT_EQ(loud.err,
            "Error: could not write\nUsage:\n  tool loud [flags]\n\nFlags:\n  -h, --help   help "
            "for loud\n\n");
}

text::Result<void> answer(Cmd&, const Args&, const Streams& streams) {
  text::Result<void> written = writeAnswer(streams.out, "the answer\n", "the answer");
  if (!written.ok()) reportLostOutput(written.failure(), streams.err);
  return written;
}
// Writes through stdio without looking: only the last check of dispatch can
// tell that the output never arrived.
text::Result<void> answerCarelessly(Cmd&, const Args&, const Streams& streams) {
  std::fputs("a body", streams.out);
  return {};
}

// Help or an answer that the output did not take fails the run with one line
// on the error stream, and the failure says why.
TEST(Dispatch, LostOutputFailsTheRunWithOneLine) {
  Cmd root("tool", "");
  root.add(std::make_unique<Cmd>("answer", "")).setAction(answer);
  root.add(std::make_unique<Cmd>("careless", "")).setAction(answerCarelessly);
  root.add(std::make_unique<Cmd>("group", "")).add(std::make_unique<Cmd>("leaf", ""));
  const std::pair<Args, std::string> cases[] = {
      {{"answer"}, "the answer"}, {{"careless"}, "the result"},
      {{"group"}, "the help"},    {{"answer", "--help"}, "the help"},
      {{}, "the help"},
  };
  for (const auto& [words, what] : cases) {
    SCOPED_TRACE(what);
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    MemoryStreams err;
    text::Result<void> ran = dispatch(root, words, Streams{full, err.streams().err});
    std::fclose(full);
    err.finish();
    ASSERT_FALSE(ran.ok());
    const std::string line =
        "cannot write " + what + " to standard output: No space left on device";
    EXPECT_EQ(ran.failure(), (text::Failure{line, ENOSPC}));
    EXPECT_EQ(err.err(), line + "\n");
  }
}

// A reader that has gone away already knows: the run fails without a word.
TEST(Dispatch, AClosedPipeFailsTheRunQuietly) {
  Cmd root("tool", "");
  root.add(std::make_unique<Cmd>("answer", "")).setAction(answer);
  root.add(std::make_unique<Cmd>("careless", "")).setAction(answerCarelessly);
  void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
  for (const Args& words : {Args{"answer"}, Args{"careless"}, Args{"--help"}}) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    std::FILE* closed = fdopen(ends[1], "w");
    MemoryStreams err;
    text::Result<void> ran = dispatch(root, words, Streams{closed, err.streams().err});
    std::fclose(closed);
    err.finish();
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.failure().error, EPIPE);
    EXPECT_EQ(err.err(), "");
  }
  std::signal(SIGPIPE, previous);
}

// The core adds only the designated help command; steps that a layer on top
// adds run after it, in the order they were added, and see the words.
TEST(Dispatch, TreeStepsRunAfterTheHelpCommandIsInPlace) {
  Cmd root("tool", "");
  root.add(std::make_unique<Cmd>("run", "")).setAction(testing::record);
  root.setHelpCommand(std::make_unique<Cmd>("", ""));
  prepareTree(root, {"run"});
  EXPECT_EQ(root.children().size(), 2u);
  root.addTreeStep(
      [](Cmd& r, const Args& words) { r.add(std::make_unique<Cmd>("first-" + words.at(0), "")); });
  root.addTreeStep([](Cmd& r, const Args&) { r.add(std::make_unique<Cmd>("second", "")); });
  prepareTree(root, {"run"});
  std::vector<std::string> names;
  for (const auto& child : root.children()) names.push_back(child->name());
  EXPECT_EQ(names, (std::vector<std::string>{"run", "", "first-run", "second"}));
}

TEST(Dispatch, HelpFlagIsAddedOnceAndOnlyToTheFoundCommand) {
  auto root = programTree();
  ASSERT_TRUE(testing::dispatchCaptured(*root, {"thread", "view", "7"}).ok);
  Cmd& thread = *root->children()[3];
  Cmd& view = *thread.children()[2];
  EXPECT_EQ(thread.findFlag("help"), nullptr);
  FlagDef* help = view.findFlag("help");
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->addedByLayer());
  EXPECT_EQ(help->usage(), "help for view");
  EXPECT_EQ(addHelpFlag(view), help);
  Cmd nameless("", "");
  EXPECT_EQ(addHelpFlag(nameless)->usage(), "help for this command");
}

TEST(Dispatch, HostileWordsGiveErrorsNotCrashes) {
  const std::string huge(1 << 20, 'x');
  const std::string bad = "\xff\xfe\x01\x1b[31m";
  auto unknown = runProgram({bad});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.err,
            "Error: unknown command \"\\xff\\xfe\\x01\\x1b[31m\" for \"klv\"\nRun 'klv --help' for "
            "usage.\n");
  auto long_word = runProgram({huge});
  EXPECT_FALSE(long_word.ok);
  EXPECT_EQ(long_word.err.size(), huge.size() + 64);
  auto long_flag = runProgram({"thread", "list", "--" + huge});
  EXPECT_FALSE(long_flag.ok);
  auto long_value = runProgram({"thread", "list", "--limit", huge});
  EXPECT_FALSE(long_value.ok);
  EXPECT_NE(long_value.err.find("invalid syntax"), std::string::npos);
  auto shorthand = runProgram({"thread", "list", "-" + bad});
  EXPECT_NE(shorthand.err.find("unknown shorthand flag: '\\xff' in -" + bad), std::string::npos)
      << shorthand.err.substr(0, 80);

  Args many(100000, "p");
  many.insert(many.begin(), {"thread", "list"});
  auto positional = runProgram(many);
  EXPECT_TRUE(positional.ok);
  EXPECT_EQ(lastRun().args.size(), 100000u);
  Args words(100000, "--text");
  words.push_back("nope");
  EXPECT_FALSE(runProgram(words).ok);
  Args views(100000, "view");
  views.insert(views.begin(), "thread");
  auto tooMany = runProgram(views);
  EXPECT_EQ(tooMany.err.substr(0, tooMany.err.find('\n')),
            "Error: accepts 1 arg(s), received 99999");
}

TEST(CommandTreeDeathTest, AddingACommandToItselfStopsTheProgram) {
  EXPECT_DEATH(
      {
        auto cmd = std::make_unique<Cmd>("loop", "");
        Cmd* raw = cmd.get();
        raw->add(std::move(cmd)).name();
      },
      "command added to itself");
}

}  // namespace
}  // namespace cli
