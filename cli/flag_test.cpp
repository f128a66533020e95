/*
 * Exercises parsing from words to stored values, and the sharing of flag records between tables.
 * The parse tests build a fresh Table, run a word list through it and then check the positional
 * words, the exact error message or the flags themselves. The later tests cover lookups, order and
 * the faults that abort the program.
 */
#include "cli/flag.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

// A table with one flag of each kind and the help flag's shorthand.
struct Table {
  // Must stay the first member: members are initialized in declaration order, and the references
  // below come from calls on table.
  FlagTable table;
  FlagDef& up = table.addBool("up", false, "Upvote");
  FlagDef& help = table.addBool("help", false, "help for x", 'h');
  FlagDef& limit = table.addInt("limit", 20, "Limit");
  FlagDef& title = table.addString("title", "", "Title");
  // The default is not empty, so a test can tell a replaced list from an appended one.
  FlagDef& tag = table.addStringList("tag", {"default"}, "Tags");
};

// An empty error means the parse must succeed. positional is compared only in that case, so
// failing rows leave it empty.
struct Row {
  Args words;
  Args positional;
  std::string error;
};

TEST(FlagParse, PositionalWordsAndErrors) {
  // A single dash starts a run of shorthands, so "-limit" fails on 'l' and "-5" on '5', while
  // "--limit -5" passes -5 as a value. In the last row parsing stops at the bad limit, so
  // "--bogus" is not reported.
  const Row rows[] = {
      {{"a", "", "-", "b"}, {"a", "", "-", "b"}, ""},
      {{"a", "--", "--up", "-h", "--bogus"}, {"a", "--up", "-h", "--bogus"}, ""},
      {{"--up", "false"}, {"false"}, ""},
      {{"--title", "--up", "x"}, {"x"}, ""},
      {{"--limit", "-5"}, {}, ""},
      {{"--title", "--"}, {}, ""},
      {{"-test.v", "p"}, {"p"}, ""},
      {{"--bogus"}, {}, "unknown flag: --bogus"},
      {{"--bogus=1"}, {}, "unknown flag: --bogus"},
      {{"---x"}, {}, "bad flag syntax: ---x"},
      {{"--=x"}, {}, "bad flag syntax: --=x"},
      {{"--limit"}, {}, "flag needs an argument: --limit"},
      {{"-x"}, {}, "unknown shorthand flag: 'x' in -x"},
      {{"-limit"}, {}, "unknown shorthand flag: 'l' in -limit"},
      {{"-5"}, {}, "unknown shorthand flag: '5' in -5"},
      {{"-hx"}, {}, "unknown shorthand flag: 'x' in -x"},
      {{"-h="}, {}, "unknown shorthand flag: '=' in -="},
      {{"-\xff"}, {}, "unknown shorthand flag: '\\xff' in -\xff"},
      // The first character is a whole UTF-8 sequence; a byte that starts no
      // valid sequence stays escaped on its own.
      {{"-\xc3\xa9"}, {}, "unknown shorthand flag: '\xc3\xa9' in -\xc3\xa9"},
      {{"-\xe2\x82\xacx"}, {}, "unknown shorthand flag: '\xe2\x82\xac' in -\xe2\x82\xacx"},
      {{"-\xf0\x9f\x98\x80"},
       {},
       "unknown shorthand flag: '\xf0\x9f\x98\x80' in -\xf0\x9f\x98\x80"},
      {{"-h\xc3\xa9"}, {}, "unknown shorthand flag: '\xc3\xa9' in -\xc3\xa9"},
      {{"-\xc3"}, {}, "unknown shorthand flag: '\\xc3' in -\xc3"},
      {{"-\xc3x"}, {}, "unknown shorthand flag: '\\xc3' in -\xc3x"},
      {{"-\xe2\x82"}, {}, "unknown shorthand flag: '\\xe2' in -\xe2\x82"},
      {{"-\xed\xa0\x80"}, {}, "unknown shorthand flag: '\\xed' in -\xed\xa0\x80"},
      {{"--limit", "abc"},
       {},
       "invalid argument \"abc\" for \"--limit\" flag: parseInt: parsing \"abc\": invalid syntax"},
      {{"--limit="},
       {},
       "invalid argument \"\" for \"--limit\" flag: parseInt: parsing \"\": invalid syntax"},
      {{"--limit", "1 0"},
       {},
       "invalid argument \"1 0\" for \"--limit\" flag: parseInt: parsing \"1 0\": invalid syntax"},
      {{"--up=maybe"},
       {},
       "invalid argument \"maybe\" for \"--up\" flag: parseBool: parsing \"maybe\": invalid "
       "syntax"},
      {{"--help=maybe"},
       {},
       "invalid argument \"maybe\" for \"-h, --help\" flag: parseBool: parsing \"maybe\": invalid "
       "syntax"},
      {{"-h=maybe"},
       {},
       "invalid argument \"maybe\" for \"-h, --help\" flag: parseBool: parsing \"maybe\": invalid "
       "syntax"},
      {{"--tag", "a\"b"},
       {},
       "invalid argument \"a\\\"b\" for \"--tag\" flag: parse error on line 1, column 2: bare \" "
       "in non-quoted-field"},
      {{"--tag", "\n"}, {}, "invalid argument \"\\n\" for \"--tag\" flag: EOF"},
      {{"p", "--limit", "x", "--bogus"},
       {},
       "invalid argument \"x\" for \"--limit\" flag: parseInt: parsing \"x\": invalid syntax"},
  };
  for (const auto& row : rows) {
    // A new table for each row, since values and changed marks would otherwise carry over to the
    // next one.
    Table t;
    text::Result<Args> result = t.table.parse(row.words);
    if (row.error.empty()) {
      // ASSERT leaves the test here, so *result is not read from a failed parse.
      ASSERT_TRUE(result.ok()) << row.words[0] << ": " << result;
      EXPECT_EQ(*result, row.positional) << row.words[0];
    } else {
      ASSERT_FALSE(result.ok()) << row.words[0];
      EXPECT_EQ(result.failure().message, row.error) << row.words[0];
    }
  }
}

TEST(FlagParse, ValuesAndChangedMarks) {
  Table t;
  // limit is assigned twice, first 16 from "0x10" and then 1000 from "1_000", and the last one
  // holds. "-hh" sets help twice, which is no error.
  EXPECT_TRUE(t.table.parse({"--limit", "0x10", "--limit=1_000", "--title=", "--up", "-hh"}).ok());
  EXPECT_EQ(t.limit.intValue(), 1000);
  EXPECT_TRUE(t.limit.changed());
  EXPECT_EQ(t.title.stringValue(), "");
  // An empty value after '=' is still an assignment, so the mark is set although the text equals
  // the default.
  EXPECT_TRUE(t.title.changed());
  EXPECT_TRUE(t.up.boolValue());
  EXPECT_TRUE(t.help.boolValue());
  EXPECT_FALSE(t.tag.changed());
  // No word named tag, so it keeps its default along with a clear mark.
  EXPECT_EQ(t.tag.listValue(), Args{"default"});

  Table off;
  EXPECT_TRUE(off.table.parse({"--up=false", "-h=false", "--limit", "+7"}).ok());
  EXPECT_FALSE(off.up.boolValue());
  // The mark records that the flag was given, not that its value differs: up was false before as
  // well.
  EXPECT_TRUE(off.up.changed());
  EXPECT_FALSE(off.help.boolValue());
  EXPECT_EQ(off.limit.intValue(), 7);

  // A failed assignment leaves the value and the mark alone; earlier ones stay.
  Table failed;
  EXPECT_FALSE(failed.table.parse({"--title", "t", "--limit", "08"}).ok());
  EXPECT_EQ(failed.title.stringValue(), "t");
  EXPECT_EQ(failed.limit.intValue(), 20);
  EXPECT_FALSE(failed.limit.changed());
}

TEST(FlagParse, StringListsReplaceTheDefaultThenAppend) {
  // An empty text clears the default and adds nothing, so a later "a" stands alone. A quoted empty
  // field is stored as one empty field, which listValue reports as no fields, whereas "," gives
  // two empty fields and both stay. Of "a,b\nc,d" only the first record is read.
  const std::pair<Args, Args> cases[] = {
      {{"--tag", "a,b", "--tag", "c"}, {"a", "b", "c"}},
      {{"--tag", ""}, {}},
      {{"--tag", "", "--tag", "a"}, {"a"}},
      {{"--tag", " a, b"}, {" a", " b"}},
      {{"--tag", "\"x,y\",z"}, {"x,y", "z"}},
      {{"--tag", "\"\""}, {}},
      {{"--tag", "a,b\nc,d"}, {"a", "b"}},
      {{"--tag=,"}, {"", ""}},
  };
  for (const auto& [words, list] : cases) {
    Table t;
    ASSERT_TRUE(t.table.parse(words).ok());
    EXPECT_EQ(t.tag.listValue(), list) << words[1];
    // Holds for the rows that end with an empty list too.
    EXPECT_TRUE(t.tag.changed());
  }
}

TEST(FlagTable, SharedRecordsLookupsAndOrder) {
  FlagTable owner;
  // The reference stays good when alpha is added next, because the table holds its records by
  // pointer.
  FlagDef& zed = owner.addString("zed", "z", "");
  owner.addInt("alpha", 1, "");
  // One table can mix both kinds: view owns mid and only refers to zed, which owner keeps alive.
  FlagTable view;
  view.addBool("mid", false, "", 'm');
  EXPECT_TRUE(view.addShared(&zed));
  // Refused because the name is present, even though it is the very same record.
  EXPECT_FALSE(view.addShared(&zed));
  ASSERT_TRUE(view.parse({"--zed", "new"}).ok());
  // The parse ran on view, yet owner sees the new value, since both point to one record.
  EXPECT_EQ(owner.lookup("zed")->stringValue(), "new");
  std::vector<std::string> names;
  for (const FlagDef* f : view.sorted()) names.push_back(f->name());
  // alpha was defined in owner alone, so view does not list it.
  EXPECT_EQ(names, (std::vector<std::string>{"mid", "zed"}));
  EXPECT_EQ(view.lookupShorthand('m')->name(), "mid");
  // A shorthand is not derived from the name: zed was defined without one, so 'z' finds nothing.
  EXPECT_EQ(view.lookupShorthand('z'), nullptr);
  EXPECT_TRUE(view.hasImplicitValue("mid"));
  EXPECT_FALSE(view.hasImplicitValue("zed"));
  // An unknown name gives the same answer as a flag that needs a value.
  EXPECT_FALSE(view.hasImplicitValue("nope"));
  EXPECT_EQ(owner.lookup("alpha")->defaultText(), "1");
}

// EXPECT_DEATH runs its statement in a child process and matches the pattern against what that
// process writes to standard error. The table in this process is unchanged by the first check, so
// the second can use it again.
TEST(FlagTableDeathTest, RedefinitionStopsTheProgram) {
  FlagTable table;
  table.addInt("limit", 1, "");
  EXPECT_DEATH(table.addString("limit", "", ""), "flag redefined: limit");
  EXPECT_DEATH(table.markRequired("nope"), "nope");
}

}  // namespace
}  // namespace cli
