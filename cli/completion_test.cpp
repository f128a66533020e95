/*
 * Puts the completion commands on small trees and checks the tree, the help texts and the failures
 * when a script cannot be written. The commands are looked at after prepareTree has run, called
 * directly in the first test and by dispatch in the others. Output goes to captured streams, or to
 * a stream that is bound to fail.
 */
#include "cli/completion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "cli/dispatch.h"
#include "cli/memory_streams.h"
#include "cli/test_tree.h"

namespace cli {
namespace {

// A root that already has a "completion" keeps its own; the program's tree
// is looked at in the program's own tests.
TEST(CompletionCommands, ARootWithItsOwnCompletionKeepsIt) {
  Cmd own("tool", "");
  own.add(std::make_unique<Cmd>("completion", "Mine")).setAction(testing::record);
  addCompletion(own);
  prepareTree(own, {});
  // A count of one means that neither a second "completion" nor a help command was attached.
  ASSERT_EQ(own.children().size(), 1u);
  EXPECT_EQ(own.child("completion")->shortText(), "Mine");
}

TEST(CompletionCommands, HelpTextsNameTheRoot) {
  Cmd root("my-tool", "");
  root.add(std::make_unique<Cmd>("run", "")).setAction(testing::record);
  addCompletion(root);
  auto fish = testing::dispatchCaptured(root, {"completion", "fish", "--help"});
  EXPECT_TRUE(fish.ok);
  EXPECT_NE(fish.out.find("\n\tmy-tool completion fish | source\n\n"
                          "To load completions for every new session, execute once:\n\n"
                          "\tmy-tool completion fish > ~/.config/fish/completions/my-tool.fish\n"),
            std::string::npos)
      << fish.out;
  auto group = testing::dispatchCaptured(root, {"completion"});
  // rfind with position 0 matches only at the very start, so the help has to open with this text.
  EXPECT_EQ(
      group.out.rfind("Generate the autocompletion script for my-tool for the specified shell.\n"
                      "See each sub-command's help",
                      0),
      0u)
      << group.out;
}

// A script that standard output does not take fails as an execution error of
// its command line; a closed pipe, whose reader already knows, fails quietly.
TEST(CompletionCommands, AScriptThatCannotBeWrittenIsAnExecutionError) {
  Cmd root("tool", "");
  root.add(std::make_unique<Cmd>("run", "")).setAction(testing::record);
  addCompletion(root);
  // /dev/full opens normally, but writes to it fail with ENOSPC; because stdio buffers, the error
  // may show only at a flush.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  MemoryStreams err;
  text::Result<void> ran = dispatch(root, {"completion", "bash"}, Streams{full, err.streams().err});
  std::fclose(full);
  err.finish();
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.failure().error, ENOSPC);
  EXPECT_EQ(err.err(),
            "Error: cannot write the completion script to standard output: No space left on "
            "device\n"
            "Usage:\n"
            "  tool completion bash\n"
            "\n"
            "Flags:\n"
            "  -h, --help              help for bash\n"
            "      --no-descriptions   disable completion descriptions\n"
            "\n");

  // By default SIGPIPE would end the test process; ignored, it lets the write fail with EPIPE
  // instead.
  void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // With its only reading end closed, the pipe has no reader left.
  close(ends[0]);
  std::FILE* closed = fdopen(ends[1], "w");
  MemoryStreams quiet;
  ran = dispatch(root, {"completion", "fish"}, Streams{closed, quiet.streams().err});
  // fclose may still flush buffered bytes into the broken pipe, so it comes before the old signal
  // handling is restored.
  std::fclose(closed);
  std::signal(SIGPIPE, previous);
  quiet.finish();
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.failure().error, EPIPE);
  EXPECT_EQ(quiet.err(), "");
}

}  // namespace
}  // namespace cli
