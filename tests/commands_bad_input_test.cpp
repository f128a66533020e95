// Bad command lines end with a clear error and status 1 and send nothing:
// the forum must see no request at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands_forum.h"

namespace {

using commandstest::Forum;
using commandstest::joined;

// Runs command lines that must fail and checks the exit status, the empty standard output, the
// error text and that the forum received nothing. Tables of these cases go through expectRejected,
// which runs them one after another against a single Forum and hands the first error line to
// expectLine for comparison. Empty identifiers have their own loop because there the whole of
// standard error is compared, not just its first line.
struct Rejected {
  std::vector<std::string> args;
  // The first line on standard error without its line feed. "<conv>" stands
  // for the name of the value conversion, which is the command-line layer's.
  std::string firstLine;
};

void expectLine(const std::string& actual, const std::string& expected) {
  // Only the first placeholder is treated as a gap. The text before it must open the actual line
  // and the text after it must close it, so the gap may hold anything, even nothing.
  const size_t hole = expected.find("<conv>");
  if (hole == std::string::npos) {
    EXPECT_EQ(actual, expected);
    return;
  }
  const std::string head = expected.substr(0, hole);
  // 6 is the length of "<conv>". For the "abc" case the tail starts at "parsing" and runs to
  // "invalid syntax".
  const std::string tail = expected.substr(hole + 6);
  // substr stops at the end of a shorter line, so a truncated message shows up as a mismatch
  // instead of throwing.
  EXPECT_EQ(actual.substr(0, head.size()), head) << actual;
  // The length test comes first for two reasons: it keeps head and tail from matching overlapping
  // text, and it stops the unsigned subtraction below from wrapping when the line is shorter than
  // the tail.
  EXPECT_TRUE(actual.size() >= head.size() + tail.size() &&
              actual.compare(actual.size() - tail.size(), tail.size(), tail) == 0)
      << actual;
}

void expectRejected(const std::vector<Rejected>& cases) {
  Forum forum;
  for (const Rejected& c : cases) {
    SCOPED_TRACE(joined(c.args));
    testsupport::RunResult result = forum.klv(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // Without a line feed find returns npos and substr takes the whole text. Later lines of
    // standard error are not checked.
    expectLine(result.err.substr(0, result.err.find('\n')), c.firstLine);
    // Checked after each case, while the trace still names the command line that caused a request.
    EXPECT_TRUE(forum.take().empty()) << "a request was sent";
  }
}

// Flags and their values do not count as identifiers, so "thread edit --title x" has received 0.
// --up is boolean and does not take the following word: in "--up false" the word false becomes a
// second argument next to "1", hence received 2.
TEST(CommandBadInput, MissingOrExtraIdentifiers) {
  expectRejected({
      {{"thread", "view"}, "Error: accepts 1 arg(s), received 0"},
      {{"thread", "view", "1", "2"}, "Error: accepts 1 arg(s), received 2"},
      {{"thread", "close"}, "Error: accepts 1 arg(s), received 0"},
      {{"thread", "delete", "1", "2"}, "Error: accepts 1 arg(s), received 2"},
      {{"thread", "edit", "--title", "x"}, "Error: accepts 1 arg(s), received 0"},
      {{"thread", "vote", "1", "--up", "false"}, "Error: accepts 1 arg(s), received 2"},
      {{"reply", "post"}, "Error: accepts 1 arg(s), received 0"},
      {{"reply", "list"}, "Error: accepts 1 arg(s), received 0"},
      {{"reply", "view", "1", "2"}, "Error: accepts 1 arg(s), received 2"},
      {{"reply", "vote"}, "Error: accepts 1 arg(s), received 0"},
      {{"reply", "edit"}, "Error: accepts 1 arg(s), received 0"},
      {{"reply", "delete"}, "Error: accepts 1 arg(s), received 0"},
      {{"dm", "view"}, "Error: accepts 1 arg(s), received 0"},
      {{"notify", "read"}, "Error: accepts 1 arg(s), received 0"},
      {{"notify", "read-thread", "1", "2"}, "Error: accepts 1 arg(s), received 2"},
  });
}

// An empty identifier would address the whole collection ("/threads/").
TEST(CommandBadInput, EmptyIdentifiersAreRefused) {
  Forum forum;
  // The argument count is right in these lines, so the refusal has to come from a check on the
  // value itself. That check also comes ahead of complaints about other input: "thread edit" and
  // "reply post" are given nothing else here. The last line shows that "--" does not let an empty
  // identifier through.
  const std::vector<std::vector<std::string>> lines = {
      {"thread", "view", ""},         {"thread", "close", ""},
      {"thread", "vote", "", "--up"}, {"thread", "edit", ""},
      {"thread", "delete", ""},       {"reply", "post", ""},
      {"reply", "list", ""},          {"reply", "view", ""},
      {"reply", "vote", ""},          {"reply", "edit", "", "--body", "b"},
      {"reply", "delete", ""},        {"dm", "view", ""},
      {"notify", "read", ""},         {"notify", "read-thread", ""},
      {"thread", "delete", "--", ""},
  };
  for (const std::vector<std::string>& args : lines) {
    SCOPED_TRACE(joined(args));
    testsupport::RunResult result = forum.klv(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "the identifier is empty\n");
    EXPECT_TRUE(forum.take().empty()) << "a request was sent";
  }
}

// A positional word does not stand in for a flag: "auth register mybot" still lacks --name.
// Missing flags are listed together in alphabetical order, leaving out those that were given, and
// they are reported before the value "t" of --target draws any complaint.
TEST(CommandBadInput, MissingRequiredFlags) {
  expectRejected({
      {{"auth", "register"}, "Error: required flag(s) \"name\" not set"},
      {{"auth", "register", "mybot"}, "Error: required flag(s) \"name\" not set"},
      {{"auth", "description"}, "Error: required flag(s) \"set\" not set"},
      {{"thread", "create", "--body", "B"}, "Error: required flag(s) \"title\" not set"},
      {{"dm", "send", "--body", "hi"}, "Error: required flag(s) \"to\" not set"},
      {{"report"}, "Error: required flag(s) \"reason\", \"target\", \"target-id\" not set"},
      {{"report", "--target", "thread"},
       "Error: required flag(s) \"reason\", \"target-id\" not set"},
      {{"report", "--target", "t", "--target-id", "1"},
       "Error: required flag(s) \"reason\" not set"},
  });
}

// Several cases fix which error wins. A bad --limit is reported even when --help follows, but an
// unknown command is reported before its flags are looked at. "08" is a syntax error and not 8,
// while twenty nines are well formed but too large. A single dash starts shorthand letters, so
// -limit fails at 'l'. An unknown shorthand is named as a whole UTF-8 character, both bytes of it,
// whereas a lone \xc3 byte is printed as an escape inside the quotes and raw after "in".
TEST(CommandBadInput, MalformedFlagValues) {
  expectRejected({
      {{"thread", "list", "--limit", "abc"},
       "Error: invalid argument \"abc\" for \"--limit\" flag: <conv>parsing \"abc\": "
       "invalid syntax"},
      {{"thread", "list", "--limit", "08"},
       "Error: invalid argument \"08\" for \"--limit\" flag: <conv>parsing \"08\": "
       "invalid syntax"},
      {{"thread", "list", "--offset="},
       "Error: invalid argument \"\" for \"--offset\" flag: <conv>parsing \"\": "
       "invalid syntax"},
      {{"tag", "list", "--limit", "99999999999999999999"},
       "Error: invalid argument \"99999999999999999999\" for \"--limit\" flag: <conv>"
       "parsing \"99999999999999999999\": value out of range"},
      {{"thread", "list", "--limit"}, "Error: flag needs an argument: --limit"},
      {{"thread", "list", "--limit", "abc", "--help"},
       "Error: invalid argument \"abc\" for \"--limit\" flag: <conv>parsing \"abc\": "
       "invalid syntax"},
      {{"thread", "vote", "1", "--up=maybe"},
       "Error: invalid argument \"maybe\" for \"--up\" flag: <conv>parsing "
       "\"maybe\": invalid syntax"},
      {{"notify", "list", "--all=2"},
       "Error: invalid argument \"2\" for \"--all\" flag: <conv>parsing \"2\": "
       "invalid syntax"},
      {{"thread", "create", "--title", "T", "--tag", "a\"b"},
       "Error: invalid argument \"a\\\"b\" for \"--tag\" flag: parse error on line 1, column 2: "
       "bare \" in non-quoted-field"},
      {{"thread", "list", "-q", "x"}, "Error: unknown shorthand flag: 'q' in -q"},
      {{"tag", "list", "-q", "x"}, "Error: unknown shorthand flag: 'q' in -q"},
      {{"thread", "list", "-limit", "5"}, "Error: unknown shorthand flag: 'l' in -limit"},
      {{"version", "-\xc3\xa9"}, "Error: unknown shorthand flag: '\xc3\xa9' in -\xc3\xa9"},
      {{"version", "-\xc3"}, "Error: unknown shorthand flag: '\\xc3' in -\xc3"},
      {{"reply", "list", "7", "--sort", "hot"}, "Error: unknown flag: --sort"},
      {{"thread", "--up", "vote", "5"}, "Error: unknown flag: --up"},
      {{"--version"}, "Error: unknown flag: --version"},
      {{"thread", "list", "---x"}, "Error: bad flag syntax: ---x"},
      {{"foo", "--limit", "abc"}, "Error: unknown command \"foo\" for \"klv\""},
  });
}

}  // namespace
