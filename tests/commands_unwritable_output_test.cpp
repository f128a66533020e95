// Output that standard output does not take. On a full disk the run fails:
// status 1 and one line on standard error naming what was lost and why; a
// completion script that cannot be written is an execution error of its
// command line instead, with "Error: " and its usage. A reader that has gone
// away (a closed pipe) ends the run as it ends any command-line program: by
// SIGPIPE, or, where that signal is ignored, with status 1 and no error text.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/commands_forum.h"

namespace {

using commandstest::Forum;
using commandstest::joined;
using testsupport::Sigpipe;
using testsupport::StdoutTo;

// A JSON body of about 1 MiB: more than any stdio buffer or pipe holds, and
// large enough that --text re-indents it on two threads.
std::string largeBody() {
  std::string body = "[";
  for (int i = 0; i < 20000; ++i) {
    if (i > 0) body += ',';
    body += R"({"id":)" + std::to_string(i) + R"(,"title":"a thread title of some length"})";
  }
  return body + "]";
}

// A forum answering every request with body, escaped as a recorder entry.
std::string answering(const std::string& body) {
  std::string escaped;
  for (char c : body) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return R"([{"status":200,"body":")" + escaped + R"("}])";
}

struct Lost {
  std::vector<std::string> args;
  std::string what;             // as the error line names it
  bool executionError = false;  // reported as an error of the command line, with its usage
};

// Every kind of answer: the version, help, a response body raw and
// re-indented (small and large), a completion script and a completion answer.
const std::vector<Lost> kAnswers = {
    {{"version"}, "the version"},
    {{"version", "--text"}, "the version"},
    {{}, "the help"},
    {{"--help"}, "the help"},
    {{"thread"}, "the help"},
    {{"thread", "list", "-h"}, "the help"},
    {{"thread", "list"}, "the result"},
    {{"thread", "list", "--text"}, "the result"},
    {{"environments"}, "the result"},
    {{"completion", "bash"}, "the completion script", true},
    {{"completion", "zsh", "--no-descriptions"}, "the completion script", true},
    {{"__complete", ""}, "the completion answer"},
    {{"__completeNoDesc", "thread", ""}, "the completion answer"},
};

std::vector<std::string> klvArgv(const std::vector<std::string>& args) {
  std::vector<std::string> argv{KLV_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

testsupport::Env forumEnv(const Forum& forum) {
  return {{"KLV_HOST", forum.url()}, {"KLV_TOKEN", "k"}};
}

TEST(UnwritableOutput, AFullDiskFailsTheRunWithOneLine) {
  for (const std::string& body : {std::string(R"({"threads":[]})"), largeBody()}) {
    Forum forum(answering(body));
    for (const Lost& c : kAnswers) {
      SCOPED_TRACE(joined(c.args) + " with a body of " + std::to_string(body.size()) + " bytes");
      auto r = testsupport::runWithStdout(klvArgv(c.args), forumEnv(forum), StdoutTo::DevFull);
      EXPECT_EQ(r.status, 1);
      const std::string line =
          "cannot write " + c.what + " to standard output: No space left on device\n";
      if (!c.executionError) {
        EXPECT_EQ(r.err, line);
        continue;
      }
      // The usage that follows any execution error of the same command line,
      // taken from the program: what a bad flag prints after its error line.
      std::vector<std::string> bad = c.args;
      bad.push_back("--no-such-flag");
      const std::string report = testsupport::klv(bad, forumEnv(forum)).err;
      const std::string usage = report.substr(report.find('\n') + 1);
      ASSERT_TRUE(usage.starts_with("Usage:\n")) << report;
      EXPECT_EQ(r.err, "Error: " + line + usage);
    }
  }
}

// What was written before stays the same when nothing fails.
TEST(UnwritableOutput, AWritableOutputStillSucceeds) {
  const std::string body = largeBody();
  Forum forum(answering(body));
  auto raw =
      testsupport::runWithStdout(klvArgv({"thread", "list"}), forumEnv(forum), StdoutTo::Collected);
  EXPECT_EQ(raw.status, 0);
  EXPECT_EQ(raw.err, "");
  EXPECT_EQ(raw.out, body + "\n");
}

TEST(UnwritableOutput, AClosedPipeEndsTheRunBySigpipe) {
  Forum forum(answering(largeBody()));
  for (const Lost& c : kAnswers) {
    SCOPED_TRACE(joined(c.args));
    auto r = testsupport::runWithStdout(klvArgv(c.args), forumEnv(forum), StdoutTo::ClosedPipe,
                                        Sigpipe::Default);
    EXPECT_EQ(r.status, 128 + SIGPIPE);
    EXPECT_EQ(r.err, "");
  }
}

TEST(UnwritableOutput, AClosedPipeWithSigpipeIgnoredFailsWithoutText) {
  Forum forum(answering(largeBody()));
  for (const Lost& c : kAnswers) {
    SCOPED_TRACE(joined(c.args));
    auto r = testsupport::runWithStdout(klvArgv(c.args), forumEnv(forum), StdoutTo::ClosedPipe,
                                        Sigpipe::Ignored);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
  }
}

// The pipeline a user types: head takes one byte and leaves, and klv, still
// writing a body larger than the pipe holds, ends quietly.
TEST(UnwritableOutput, PipedIntoHead) {
  Forum forum(answering(largeBody()));
  testsupport::Env env = forumEnv(forum);
  env.emplace_back("KLV", KLV_BIN);
  const std::string pipeline = R"("$KLV" thread list | head -c1; echo " ${PIPESTATUS[0]}" >&2)";
  for (Sigpipe sigpipe : {Sigpipe::Default, Sigpipe::Ignored}) {
    auto r = testsupport::runWithStdout({"/bin/bash", "-c", pipeline}, env, StdoutTo::Collected,
                                        sigpipe);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[");
    // No error text from klv: only the status that the shell reports.
    EXPECT_EQ(r.err, sigpipe == Sigpipe::Default ? " 141\n" : " 1\n");
  }
}

}  // namespace
