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
using testing::toolTree;

TEST(Dispatch, ActionGetsItsCommandAndPositionalWords) {
  auto root = toolTree();
  lastRun() = {};
  auto result = testing::dispatchCaptured(
      *root, {"--verbose", "item", "list", "--sort", "hot", "extra", "--limit", "0x10"});
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.out + result.err, "");
  EXPECT_EQ(lastRun().path, "tool item list");
  EXPECT_EQ(lastRun().args, Args{"extra"});
  const Cmd& list = *root->child("item")->child("list");
  EXPECT_EQ(list.getInt("limit"), 16);
  EXPECT_EQ(list.getString("sort"), "hot");
  EXPECT_TRUE(list.getBool("verbose"));
  EXPECT_TRUE(list.changed("verbose"));
  EXPECT_FALSE(list.changed("tag"));
  EXPECT_TRUE(root->getBool("verbose"));  // one record for the whole tree

  auto again = toolTree();
  ASSERT_TRUE(testing::dispatchCaptured(
                  *again, {"item", "add", "--name", "n", "--tag", "a,b", "--tag", "c"})
                  .ok);
  const Cmd& add = *again->child("item")->child("add");
  EXPECT_EQ(add.getStringList("tag"), (Args{"a", "b", "c"}));

  // Many positional words all reach the action.
  Args many(100000, "p");
  many.insert(many.begin(), "run");
  EXPECT_TRUE(testing::runTool(many).ok);
  EXPECT_EQ(lastRun().args.size(), 100000u);
}

// A read of a flag the command lacks, or of another kind, is a fault of the
// tree, found the first time that read runs (the program's own tests run
// every command line's request builder): never a silent zero value.
TEST(CommandTreeDeathTest, ReadingAFlagTheCommandLacksStopsTheProgram) {
  auto root = toolTree();
  ASSERT_TRUE(testing::dispatchCaptured(*root, {"item", "add", "--name", "n", "--verbose"}).ok);
  const Cmd& add = *root->child("item")->child("add");
  EXPECT_DEATH((void)add.changed("no-such-flag"),
               "command tree fault: tool item add reads the flag --no-such-flag");
  EXPECT_DEATH((void)add.getString("nmae"), "reads the flag --nmae, which it lacks");
  EXPECT_DEATH((void)add.getStringList("name"), "reads the flag --name as another kind");
  EXPECT_DEATH((void)add.getInt("tag"), "reads the flag --tag as another kind");
  EXPECT_DEATH((void)add.getBool("name"), "as another kind");
  EXPECT_TRUE(add.getBool("verbose"));  // an inherited flag is the command's too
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

TEST(Dispatch, HelpFlagForANamelessCommand) {
  Cmd nameless("", "");
  EXPECT_EQ(addHelpFlag(nameless)->usage(), "help for this command");
  EXPECT_EQ(addHelpFlag(nameless), nameless.findFlag("help"));  // added once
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
