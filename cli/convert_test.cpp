/*
 * Checks the conversions mostly with tables of inputs and expected results: integers and booleans
 * first, then reading a CSV record and writing one. The last tests join the two directions through
 * listText and listFromText and check that a list survives being written and read back. The one
 * exception, a list holding a single empty field, is pinned down separately.
 */
#include "cli/convert.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(ParseInt, AcceptedForms) {
  // The sign comes off before the prefix is looked at, so "-0x10" is -16. A leading zero without a
  // letter selects base 8 and stays among the digits, so "0_10" is 8. INT64_MIN needs a magnitude
  // of 2^63, one more than a positive number may have.
  const std::pair<const char*, int64_t> cases[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-5", -5},
      {"0x10", 16},
      {"0XfF", 255},
      {"-0x10", -16},
      {"0o17", 15},
      {"0O17", 15},
      {"010", 8},
      {"0b101", 5},
      {"0B1", 1},
      {"1_000", 1000},
      {"0x_ff", 255},
      {"0_10", 8},
      {"1_2_3", 123},
      {"00", 0},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"0x7fffffffffffffff", INT64_MAX},
      {"-0x8000000000000000", INT64_MIN},
  };
  for (const auto& [text, value] : cases) {
    auto parsed = parseInt(text);
    // ASSERT rather than EXPECT, so that a failed result never reaches the dereference below.
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed;
    EXPECT_EQ(*parsed, value) << text;
  }
}

TEST(ParseInt, InvalidSyntaxAndRange) {
  // All of these are turned down by validDigits: "08" has a digit outside base 8, "0x" leaves no
  // digit after its prefix, "1__0" has an underscore not followed by a digit, and "+-1" keeps its
  // second sign because only one is removed.
  for (const char* text :
       {"",     "+",     "-",  "abc", "08", "0x",  "0b",  "0o",  "0b2", "0xg",  "1_",  "_1",
        "1__0", "0x__1", "0_", "1 ",  " 1", "1 0", "+-1", "--1", "1e3", "0x1.", "\xff"}) {
    auto parsed = parseInt(text);
    EXPECT_FALSE(parsed.ok()) << text;
    EXPECT_TRUE(parsed.failure().message.ends_with(": invalid syntax")) << text;
  }
  // The limit is compared before multiplying, so the magnitude cannot wrap. For
  // 9223372036854775808 the digits before the last give 922337203685477580, which is above (2^63 -
  // 1 - 8) / 10 = 922337203685477579.
  for (const char* text : {"9223372036854775808", "-9223372036854775809", "0x8000000000000000",
                           "99999999999999999999999",
                           "-0b1"
                           "0000000000000000000000000000000000000000000000000000000000000000"}) {
    auto parsed = parseInt(text);
    EXPECT_FALSE(parsed.ok()) << text;
    EXPECT_TRUE(parsed.failure().message.ends_with(": value out of range")) << text;
  }
  // The message quotes the whole input, sign included, with its line break escaped.
  EXPECT_EQ(parseInt("-abc\n").failure().message, "parseInt: parsing \"-abc\\n\": invalid syntax");
}

TEST(ParseBool, Spellings) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    EXPECT_TRUE(parseBool(yes).ok() && *parseBool(yes)) << yes;
  }
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) {
    EXPECT_TRUE(parseBool(no).ok() && !*parseBool(no)) << no;
  }
  // Spellings are compared exactly: no other mix of cases matches, and spaces are not trimmed.
  for (const char* bad : {"", "yes", "tRUE", "2", " true", "maybe"})
    EXPECT_FALSE(parseBool(bad).ok());
  EXPECT_EQ(parseBool("maybe").failure().message, "parseBool: parsing \"maybe\": invalid syntax");
}

using Fields = std::vector<std::string>;

TEST(ReadCsvRecord, Fields) {
  // Only the first record is read: empty lines before it are skipped and lines after it are
  // ignored. Spaces belong to their field. An unquoted "\r" is dropped where it ends the text, as
  // in "a\r", but kept inside a line, as in "a\rb".
  const std::pair<const char*, Fields> cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {" a , b ", {" a ", " b "}},
      {",", {"", ""}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"\"", {""}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"a\nb,c", {"a"}},
      {"\n\n\r\na,b\nc", {"a", "b"}},
      {"\"line1\nline2\",x", {"line1\nline2", "x"}},
      // A quoted field keeps its bytes: carriage returns and line breaks too.
      {"\"a\r\nb\"", {"a\r\nb"}},
      {"\"a\r\r\nb\"", {"a\r\r\nb"}},
      {"\"a\r\",b", {"a\r", "b"}},
      {"\"\r\"", {"\r"}},
      {"\"\r\n\",x\r\n", {"\r\n", "x"}},
      {"\"a\"\r\nb", {"a"}},
      {"\"a\"\r", {"a"}},
      {"x,\"a\nb\r\nc\",y\r\nz", {"x", "a\nb\r\nc", "y"}},
      {"a\r\n", {"a"}},
      {"a\r", {"a"}},
      {"a\rb", {"a\rb"}},
      {"\"q\"\n", {"q"}},
      {"x,\"\"", {"x", ""}},
  };
  for (const auto& [text, fields] : cases) {
    auto read = readCsvRecord(text);
    ASSERT_TRUE(read.ok()) << text << ": " << read;
    EXPECT_EQ(*read, fields) << text;
  }
}

TEST(ReadCsvRecord, FaultsWithLineAndColumn) {
  // Columns count bytes from 1 in the line of the fault: in ab,c"d the second field starts at
  // column 4 and its quote is one byte further, at 5. A missing closing quote is reported just
  // past the content, so "abc with its opening quote gives 5. The "record on line" part appears
  // only when the fault is on a later line than the record's first; skipped empty lines do not
  // count as part of the record.
  const std::pair<const char*, const char*> cases[] = {
      {"a\"b", "parse error on line 1, column 2: bare \" in non-quoted-field"},
      {"ab,c\"d", "parse error on line 1, column 5: bare \" in non-quoted-field"},
      {"\n\nx\"", "parse error on line 3, column 2: bare \" in non-quoted-field"},
      {"\"a\"b", "parse error on line 1, column 3: extraneous or missing \" in quoted-field"},
      {"x,\"a\" ,y", "parse error on line 1, column 5: extraneous or missing \" in quoted-field"},
      {"\"abc", "parse error on line 1, column 5: extraneous or missing \" in quoted-field"},
      {"\"", "parse error on line 1, column 2: extraneous or missing \" in quoted-field"},
      {"\"a\nb",
       "record on line 1; parse error on line 2, column 2: extraneous or missing \" in "
       "quoted-field"},
      {"\"a\nb\"c",
       "record on line 1; parse error on line 2, column 2: extraneous or missing \" in "
       "quoted-field"},
      {"\n", "EOF"},
      {"\r\n\n", "EOF"},
      // The "\r" that ends a text ends its last line, which is then empty.
      {"\r", "EOF"},
      {"\n\r", "EOF"},
  };
  for (const auto& [text, error] : cases) {
    auto read = readCsvRecord(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.failure().message, error) << text;
  }
}

TEST(WriteCsvRecord, QuotesOnlyWhereNeeded) {
  // Empty fields are written bare, so no fields and one empty field give the same text. White
  // space forces quotes only at the start of a field, where the two bytes c2 a0, a no-break space,
  // count too.
  const std::pair<Fields, const char*> cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"a", "b"}, "a,b"},
      {{"", ""}, ","},
      {{"a,b"}, "\"a,b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"a\nb", "c\rd"}, "\"a\nb\",\"c\rd\""},
      {{" lead", "trail "}, "\" lead\",trail "},
      {{"\tx", "\xc2\xa0x"}, "\"\tx\",\"\xc2\xa0x\""},
      {{"\\.", "\\.x"}, "\"\\.\",\\.x"},
  };
  for (const auto& [fields, text] : cases) EXPECT_EQ(writeCsvRecord(fields), text);
}

TEST(ListText, ReadsBackAsWrittenExceptOneEmptyField) {
  const Fields lists[] = {{},     {"a"}, {"a", "b"}, {"", ""}, {"a,b", "\"q\""}, {" x", "y\nz"},
                          {"\\."}};
  for (const auto& list : lists) EXPECT_EQ(listFromText(listText(list)), list) << listText(list);
  // "[]" has just two characters, which listFromText takes as the empty list; two empty fields
  // give "[,]" and so survive.
  EXPECT_EQ(listText({""}), "[]");
  EXPECT_EQ(listFromText(listText({""})), Fields{});
  EXPECT_EQ(listFromText(listText({"a\r\nb"})), Fields{"a\r\nb"});
}

// What a flag's value reads back as: the text form of the stored list, read
// again. Reading that back once more must change nothing, and it equals the
// stored list except for a list of one empty field.
void expectFixedPoint(const Fields& stored) {
  const Fields readBack = listFromText(listText(stored));
  // This starts from readBack, not stored, so it holds for the exception too: one empty field
  // reads back as no fields, and no fields stay no fields.
  EXPECT_EQ(listFromText(listText(readBack)), readBack) << listText(stored);
  if (stored != Fields{""}) {
    EXPECT_EQ(readBack, stored) << listText(stored);
  }
}

TEST(ListText, ReadWriteReadIsAFixedPoint) {
  // Command-line texts that are hard to read and to write back.
  const char* texts[] = {
      "\"a\r\r\nb\"",
      "\"a\r\"",
      "\"\r\"",
      "\"\r\n\"",
      "\"\n\"",
      "\"a\nb\",\"c\rd\"",
      "a\rb",
      "a\r",
      "a\r\n",
      "\"\"",
      "\"\",\"\"",
      ",",
      ",,",
      "\" x\",y",
      "\"\\.\"",
      "\\.",
      "\"\"\"\"",
      "\"a,\"\"b\"\"\"",
      " a , b ",
      "\"\t\",\"\xc2\xa0\"",
      "\xff,\xc3",
      "\n\n\"q\r\"",
      "\"\r\r\r\"",
      "\"x\r\n\r\ny\",z",
      "\r\n\"a\"\r\nb",
  };
  for (const char* text : texts) {
    auto read = readCsvRecord(text);
    ASSERT_TRUE(read.ok()) << text << ": " << read;
    expectFixedPoint(*read);
  }
  // Every list of up to three fields, each field up to two tricky pieces.
  const std::string pieces[] = {"",  "a",  ",",   "\"",   "\r",       "\n",     "\r\n",
                                " ", "\t", "\\.", "\xc3", "\xc2\xa0", "\r\r\n", "b\r"};
  // The 14 pieces joined in pairs give 196 fields. The empty piece lets each other piece also
  // stand alone, and "\r" joined with "\n" forms a line break across the seam.
  std::vector<std::string> fieldsToTry;
  for (const std::string& first : pieces) {
    for (const std::string& second : pieces) fieldsToTry.push_back(first + second);
  }
  for (const std::string& field : fieldsToTry) {
    expectFixedPoint({field});
    for (const std::string& piece : pieces) {
      // The field is tried first, last and in the middle, since position matters: a "\r" written
      // without quotes at the end of the record would be lost as part of the line's end.
      expectFixedPoint({field, piece});
      expectFixedPoint({piece, field});
      expectFixedPoint({piece, field, piece});
    }
  }
}

}  // namespace
}  // namespace cli
