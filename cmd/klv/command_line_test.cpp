// The command-line layer's rules on the program's own tree, in this process:
// the fixed order of checks, finding, the help flag, suggestions, the
// completion commands attached per run, and hostile words. Help and error
// texts are pinned byte for byte once, in the end-to-end help tests; here
// each case looks at the outcome and the first line of the error.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/completion.h"
#include "cli/dispatch.h"
#include "cli/find.h"
#include "cli/suggest.h"
#include "cmd/klv/program.h"
#include "cmd/klv/test_run.h"

namespace klv {
extern const char kVersion[];

namespace {

using cli::Args;
using testing::InProcessRun;
using testing::runInProcess;

std::string firstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

std::string joined(const Args& words) {
  std::string out = "klv";
  for (const std::string& word : words) out += " [" + word + "]";
  return out;
}

// What a run printed on standard output.
enum class Out {
  Nothing,
  Help,     // the help of a command
  Request,  // the stand-in's answer to the one request the action sent
  Version,
};

// Outcomes in the fixed order of checks: parse, help flag, missing action,
// argument check, required flags.
TEST(CommandLine, OrderOfChecks) {
  struct Case {
    Args words;
    int status;
    std::string firstErrLine;  // "" = nothing on standard error
    Out out;
  };
  const Case cases[] = {
      {{"thread", "list", "--limit", "abc", "--help"},
       1,
       "Error: invalid argument \"abc\" for \"--limit\" flag: parseInt: parsing \"abc\": invalid "
       "syntax",
       Out::Nothing},
      {{"thread", "create", "--help"}, 0, "", Out::Help},
      {{"thread", "view", "1", "2", "-h"}, 0, "", Out::Help},
      {{"thread", "view", "--help=false", "1"}, 0, "", Out::Request},
      {{"thread", "foo", "--bogus"}, 1, "Error: unknown flag: --bogus", Out::Nothing},
      {{"completion", "foo"}, 0, "", Out::Help},
      {{"thread", "view"}, 1, "Error: accepts 1 arg(s), received 0", Out::Nothing},
      {{"thread", "view", "1", "2"}, 1, "Error: accepts 1 arg(s), received 2", Out::Nothing},
      {{"thread", "vote", "1", "--up", "false"},
       1,
       "Error: accepts 1 arg(s), received 2",
       Out::Nothing},
      {{"thread", "create"}, 1, "Error: required flag(s) \"title\" not set", Out::Nothing},
      {{"thread", "create", "--title", ""}, 0, "", Out::Request},
      {{"report"},
       1,
       "Error: required flag(s) \"reason\", \"target\", \"target-id\" not set",
       Out::Nothing},
      {{"report", "--target", "t", "x"},
       1,
       "Error: required flag(s) \"reason\", \"target-id\" not set",
       Out::Nothing},
      {{"thread", "view", "-5"}, 1, "Error: unknown shorthand flag: '5' in -5", Out::Nothing},
      {{"thread", "view", "--", "-5"}, 0, "", Out::Request},
      {{"thread", "--up", "vote", "5"}, 1, "Error: unknown flag: --up", Out::Nothing},
      {{"--version"}, 1, "Error: unknown flag: --version", Out::Nothing},
      {{"version", "extra", "words"}, 0, "", Out::Version},
      {{"help"}, 1, "Error: unknown command \"help\" for \"klv\"", Out::Nothing},
      {{"help", "thread"}, 1, "Error: unknown command \"help\" for \"klv\"", Out::Nothing},
      {{"foo", "--help"}, 1, "Error: unknown command \"foo\" for \"klv\"", Out::Nothing},
      {{"Thread"}, 1, "Error: unknown command \"Thread\" for \"klv\"", Out::Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.words));
    InProcessRun run = runInProcess(c.words);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(firstLine(run.err), c.firstErrLine);
    EXPECT_EQ(run.sent.size(), c.out == Out::Request ? 1u : 0u);
    switch (c.out) {
      case Out::Nothing:
        EXPECT_EQ(run.out, "");
        break;
      case Out::Help:
        EXPECT_NE(run.out.find("Usage:\n"), std::string::npos) << run.out;
        break;
      case Out::Request:
        EXPECT_EQ(run.out, "{\"ok\":true}\n");
        break;
      case Out::Version:
        EXPECT_EQ(run.out, std::string(kVersion) + "\n");
        break;
    }
  }
  // The word after "--" is the identifier, whatever it looks like.
  InProcessRun dash = runInProcess({"thread", "view", "--", "-5"});
  ASSERT_EQ(dash.sent.size(), 1u);
  EXPECT_EQ(dash.sent[0].path, "/threads/-5");
}

TEST(CommandLine, FindingWalksTheTreeWithoutRunningAnything) {
  struct Case {
    Args words;
    std::string path;
    Args rest;
  };
  const Case cases[] = {
      {{}, "klv", {}},
      {{"thread", "list", "--sort", "hot"}, "klv thread list", {"--sort", "hot"}},
      {{"--text", "thread", "list"}, "klv thread list", {"--text"}},
      {{"thread", "foo"}, "klv thread", {"foo"}},
      {{"thread", "--up", "vote", "5"}, "klv thread", {"--up", "vote", "5"}},
      {{"thread", "-h", "list"}, "klv thread", {"-h", "list"}},
      {{"thread", "vote", "1", "--up=false"}, "klv thread vote", {"1", "--up=false"}},
      {{"--help", "thread"}, "klv", {"--help", "thread"}},
      {{"thread", "view", "--", "-5"}, "klv thread view", {"--", "-5"}},
  };
  bool sent = false;
  Program program([&sent](const Request&) {
    sent = true;
    return client::Result(text::Failure{"finding sends nothing"});
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.words));
    text::Result<cli::Found> found = cli::findCommand(program.root(), c.words);
    ASSERT_TRUE(found.ok()) << found;
    EXPECT_EQ(found->cmd->commandPath(), c.path);
    EXPECT_EQ(found->rest, c.rest);
  }
  text::Result<cli::Found> unknown = cli::findCommand(program.root(), {"-h", "thread", "list"});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.failure().message, "unknown command \"list\" for \"klv\"");
  EXPECT_FALSE(sent);
}

TEST(CommandLine, HelpFlagIsAddedOnceAndOnlyToTheFoundCommand) {
  Program program(testing::unanswered());
  cli::MemoryStreams output;
  ASSERT_EQ(program.run({"thread", "view", "--help"}, output.streams()), 0);
  cli::Cmd& thread = *program.root().child("thread");
  cli::Cmd& view = *thread.child("view");
  EXPECT_EQ(thread.findFlag("help"), nullptr);
  cli::FlagDef* help = view.findFlag("help");
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->addedByLayer());
  EXPECT_EQ(help->usage(), "help for view");
  EXPECT_EQ(cli::addHelpFlag(view), help);
  EXPECT_EQ(program.root().child("auth")->child("status")->findFlag("help"), nullptr);
}

// Suggestions follow the order in which the root's commands were attached.
TEST(CommandLine, SuggestionsInRegistrationOrder) {
  Program program(testing::unanswered());
  cli::prepareTree(program.root(), {});
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"thred", {"thread"}},
      {"Thread", {"thread"}},
      {"THREAD", {"thread"}},
      {"th", {"auth", "thread", "dm", "tag"}},
      {"re", {"reply", "dm", "report"}},
      {"versoin", {"version"}},
      {"compl", {"completion"}},
      {"complete", {}},
      {"help", {}},
      {"foo", {}},
      {"\xe2\x84\xaa", {"dm"}},  // the Kelvin sign lower-cased to "k": within 2 of "dm" only
  };
  for (const auto& [word, names] : cases) {
    EXPECT_EQ(cli::suggestCommands(program.root(), word), names) << word;
  }
}

std::vector<std::string> childNames(const cli::Cmd& cmd) {
  std::vector<std::string> names;
  for (const auto& child : cmd.children()) names.push_back(child->name());
  return names;
}

// The completion commands are attached per run, after the designated help
// command; the request command only for the run that asks for candidates.
TEST(CommandLine, CompletionCommandsAreAttachedForTheRun) {
  Program plain(testing::unanswered());
  const std::vector<std::string> registered = childNames(plain.root());
  cli::prepareTree(plain.root(), {"thread"});
  std::vector<std::string> names = registered;
  names.insert(names.end(), {"", "completion"});  // the nameless help command, then completion
  EXPECT_EQ(childNames(plain.root()), names);

  Program request(testing::unanswered());
  cli::prepareTree(request.root(), {"__completeNoDesc", "thread", ""});
  names = registered;
  names.insert(names.end(), {"", "__complete", "completion"});
  EXPECT_EQ(childNames(request.root()), names);
}

// The request command is there exactly when finding would select it: when the
// first command word, as finding sees it, is one of its names.
TEST(CommandLine, RequestCommandOnlyWhenTheFirstCommandWordNamesIt) {
  const std::pair<Args, bool> cases[] = {
      {{"__complete"}, true},
      {{"__complete", ""}, true},
      {{"--text", "__complete", ""}, true},
      {{"--limit=1", "__completeNoDesc", ""}, true},
      {{"-h", "__complete", ""}, false},  // finding takes it as the value of -h
      {{"--bogus", "__complete", ""}, false},
      {{"--", "__complete", ""}, false},
      {{"thread", "__complete", ""}, false},
      {{"__Complete", ""}, false},
      {{}, false},
  };
  for (const auto& [words, attached] : cases) {
    Program program(testing::unanswered());
    cli::prepareTree(program.root(), words);
    EXPECT_EQ(program.root().child("__complete") != nullptr, attached) << joined(words);
  }
}

TEST(CommandLine, HostileWordsGiveErrorsNotCrashes) {
  const std::string huge(1 << 20, 'x');
  const std::string bad = "\xff\xfe\x01\x1b[31m";
  InProcessRun unknown = runInProcess({bad});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err,
            "Error: unknown command \"\\xff\\xfe\\x01\\x1b[31m\" for \"klv\"\nRun 'klv --help' for "
            "usage.\n");
  InProcessRun longWord = runInProcess({huge});
  EXPECT_EQ(longWord.status, 1);
  EXPECT_EQ(longWord.err.size(), huge.size() + 64);
  EXPECT_EQ(runInProcess({"thread", "list", "--" + huge}).status, 1);
  InProcessRun longValue = runInProcess({"thread", "list", "--limit", huge});
  EXPECT_EQ(longValue.status, 1);
  EXPECT_NE(longValue.err.find("invalid syntax"), std::string::npos);
  InProcessRun shorthand = runInProcess({"thread", "list", "-" + bad});
  EXPECT_NE(shorthand.err.find("unknown shorthand flag: '\\xff' in -" + bad), std::string::npos)
      << shorthand.err.substr(0, 80);

  Args many(100000, "p");
  many.insert(many.begin(), {"thread", "list"});
  InProcessRun positional = runInProcess(many);
  EXPECT_EQ(positional.status, 0);
  EXPECT_EQ(positional.sent.size(), 1u);  // the extra words are ignored
  Args texts(100000, "--text");
  texts.push_back("nope");
  EXPECT_EQ(runInProcess(texts).status, 1);
  Args views(100000, "view");
  views.insert(views.begin(), "thread");
  InProcessRun tooMany = runInProcess(views);
  EXPECT_EQ(firstLine(tooMany.err), "Error: accepts 1 arg(s), received 99999");
  EXPECT_TRUE(tooMany.sent.empty());
}

}  // namespace
}  // namespace klv
