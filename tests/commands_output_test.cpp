// What klv prints for a response: the body and one line feed on standard
// output, re-indented under --text, or the error on standard error.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/commands_forum.h"

namespace {

using commandstest::Forum;
using commandstest::joined;

// Checks what klv prints and returns for a given server answer. Each row pairs one recorder
// response with a command line; expectOutputs starts a forum that gives that answer, runs klv
// against it and compares status and both streams byte for byte. Two further tests do without an
// answer: one stops the server first, the other asks for the version.
struct OutputCase {
  std::string response;  // one response entry of the recorder
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

// Each row needs its own forum, since the recorder receives its responses when it starts.
void expectOutputs(const std::vector<OutputCase>& cases) {
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(joined(c.args) + " answered with " + c.response);
    // The recorder expects a JSON list, so the single entry is wrapped in brackets.
    Forum forum("[" + c.response + "]");
    testsupport::RunResult result = forum.klv(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    // Exactly one request also for 304, 404 and 500 answers: klv must not retry.
    EXPECT_EQ(forum.take().size(), 1u);
  }
}

TEST(CommandOutput, BodiesArePrintedWithOneAddedLineFeed) {
  // The body is JSON inside a JSON string, hence the escaped quotes. Its keys are deliberately out
  // of order: b, a, c.
  const std::string json = R"({"status":200,"body":"{\"b\":1,\"a\":[1,2.5,\"x\"],\"c\":{}}"})";
  // Re-indenting sorts the keys, so a comes before b, and leaves an empty object as {}. Raw output
  // keeps the order received.
  const std::string indented =
      "{\n  \"a\": [\n    1,\n    2.5,\n    \"x\"\n  ],\n  \"b\": 1,\n  \"c\": {}\n}\n";
  // Under --text a line feed ending a JSON body is not kept, so "[1]\n" ends in one line feed, not
  // two. The binary rows pass the length 5 explicitly because the expected text contains a zero
  // byte, at which a plain literal would end.
  expectOutputs({
      {json, {"environments"}, 0, "{\"b\":1,\"a\":[1,2.5,\"x\"],\"c\":{}}\n", ""},
      {json, {"environments", "--text"}, 0, indented, ""},
      {json, {"--text", "environments"}, 0, indented, ""},
      {json,
       {"thread", "view", "1", "--text=false"},
       0,
       "{\"b\":1,\"a\":[1,2.5,\"x\"],\"c\":{}}\n",
       ""},
      // A body that ends in a line feed is followed by an empty line.
      {R"({"status":200,"body":"[1]\n"})", {"environments"}, 0, "[1]\n\n", ""},
      {R"({"status":200,"body":"[1]\n"})", {"environments", "--text"}, 0, "[\n  1\n]\n", ""},
      {R"({"status":200,"body":""})", {"environments"}, 0, "\n", ""},
      {R"({"status":200,"body":""})", {"environments", "--text"}, 0, "\n", ""},
      {R"({"status":304,"headers":[["ETag","\"v1\""]]})", {"thread", "list"}, 0, "\n", ""},
      {R"({"status":304})", {"thread", "list", "--text"}, 0, "\n", ""},
      // Not JSON: printed byte for byte even under --text.
      {R"({"status":200,"body":"<html>hi</html>"})",
       {"dashboard", "--text"},
       0,
       "<html>hi</html>\n",
       ""},
      {R"({"status":200,"body_b64":"/wBhDQ=="})",
       {"dashboard"},
       0,
       std::string("\xFF\0a\r\n", 5),
       ""},
      {R"({"status":200,"body_b64":"/wBhDQ=="})",
       {"dashboard", "--text"},
       0,
       std::string("\xFF\0a\r\n", 5),
       ""},
      // Errors go to standard error without a prefix; the body is never re-indented.
      {R"({"status":404,"body":"{\"error\": \"not found\"}"})",
       {"thread", "view", "7"},
       1,
       "",
       "HTTP 404: {\"error\": \"not found\"}\n"},
      {R"({"status":404,"body":"{\"error\": \"not found\"}"})",
       {"thread", "view", "7", "--text"},
       1,
       "",
       "HTTP 404: {\"error\": \"not found\"}\n"},
      {R"({"status":500,"body":"line one\nline two\n"})",
       {"auth", "rotate"},
       1,
       "",
       "HTTP 500: line one\nline two\n\n"},
      {R"({"status":400,"body":""})",
       {"report", "--target=a", "--target-id=b", "--reason=c"},
       1,
       "",
       "HTTP 400: \n"},
  });
}

TEST(CommandOutput, UnreachableServiceIsOneLineOnStandardError) {
  Forum forum;
  // Copied while the server is running, so the address outlives the stop and nothing from this
  // forum answers there.
  const std::string url = forum.url();
  forum.stop();
  testsupport::RunResult result =
      testsupport::klv({"environments", "--text"}, {{"KLV_HOST", url}, {"KLV_TOKEN", "k"}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  // Must stop the test on empty text: size() - 1 would wrap around to npos, which is also what
  // find returns, and the next check would pass.
  ASSERT_FALSE(result.err.empty());
  // The first line feed is also the last character, so there is exactly one line.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  // rfind from position 0 tests for a prefix; the reason after the colon is left open.
  EXPECT_EQ(result.err.rfind("Get \"" + url + "/environments\": ", 0), 0u) << result.err;
}

TEST(CommandOutput, VersionIsTheStampedRevision) {
  // Extra words after version are ignored, not rejected.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"version"}, {"version", "--text"}, {"version", "extra", "words"}}) {
    SCOPED_TRACE(joined(args));
    // No KLV_HOST: the version never needs the service.
    testsupport::RunResult result = testsupport::klv(args);
    EXPECT_EQ(result.status, 0);
    // regex_match covers the whole output: seven lowercase hexadecimal digits and one line feed.
    EXPECT_TRUE(std::regex_match(result.out, std::regex("[0-9a-f]{7}\n"))) << result.out;
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
