#include "json/reindent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "json/compact_writer.h"
#include "json/read_json.h"

namespace json {
namespace {

// Compact text of the body as read, or "FAIL" when reading refuses it.
std::string normalized(std::string_view body) {
  auto value = readJson(body);
  return value ? writeCompact(*value) : "FAIL";
}

// An independent re-indenter of compact text, to check indentJson against.
std::string reindent(std::string_view compact) {
  std::string out;
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    out += c;
    if (inString) {
      if (c == '\\') out += compact[++i];
      if (c == '"') inString = false;
      continue;
    }
    auto line = [&](int d) { out += '\n' + std::string(2 * d, ' '); };
    if (c == '"') inString = true;
    if (c == ':') out += ' ';
    if (c == ',') line(depth);
    if ((c == '{' || c == '[') && compact[i + 1] != '}' && compact[i + 1] != ']') line(++depth);
    if ((c == '}' || c == ']') && compact[i - 1] != '{' && compact[i - 1] != '[') {
      out.pop_back();
      line(--depth);
      out += c;
    }
  }
  return out;
}

TEST(ReindentTest, WorkedExampleIsIndentedSortedAndDeduplicated) {
  auto text = indentJson(R"({"d":"x<y","b":[1,2.50,{}],"a":"first","c":[],"a":true})");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n"
            "  \"a\": true,\n"
            "  \"b\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    {}\n"
            "  ],\n"
            "  \"c\": [],\n"
            "  \"d\": \"x\\u003cy\"\n"
            "}");
}

TEST(ReindentTest, NumbersTakeTheirShortestRoundTripForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"-0", "-0"},
      {"-0.0e5", "-0"},
      {"0", "0"},
      {"1.0", "1"},
      {"0.10", "0.1"},
      {"12.5", "12.5"},
      {"-0.25", "-0.25"},
      {"12.50", "12.5"},
      {"0.0", "0"},
      {"-0.0", "-0"},
      {"0.000001", "0.000001"},
      {"-0.0000015", "-0.0000015"},
      {"0.0000009", "9e-7"},
      {"123456789.012345", "123456789.012345"},
      {"0.000123456789012345", "0.000123456789012345"},
      {"1234567890.1234567", "1234567890.1234567"},
      {"0.1234567890123456789", "0.12345678901234568"},
      {"9007199254740.9931", "9007199254740.992"},
      {"1E2", "100"},
      {"1e+2", "100"},
      {"0.0000001", "1e-7"},
      {"1e-7", "1e-7"},
      {"1e-6", "0.000001"},
      {"1.5e-6", "0.0000015"},
      {"1.25e-10", "1.25e-10"},
      {"1e20", "100000000000000000000"},
      {"1e21", "1e+21"},
      {"123456789012345678901", "123456789012345680000"},
      {"2e300", "2e+300"},
      {"9007199254740993", "9007199254740992"},  // 2^53 + 1
      {"9007199254740992", "9007199254740992"},
      {"-9007199254740991", "-9007199254740991"},
      {"1234567890123456", "1234567890123456"},
      {"9999999999999999", "10000000000000000"},
      {"1234567890123456.5", "1234567890123456.5"},
      {"1234567890123456e1", "12345678901234560"},
      {"12345678901234567890", "12345678901234567000"},
      {"-123456789012345", "-123456789012345"},
      {"5e-324", "5e-324"},  // the smallest denormal
      {"2.2250738585072011e-308", "2.225073858507201e-308"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"1e-400", "0"},
      {"-1e-400", "-0"},
      {"1e400", "FAIL"},
      {"-1e400", "FAIL"},
      {"1.8e308", "FAIL"},
      {"1e99999999999999999999", "FAIL"},
      {"1e-99999999999999999999", "0"},
  };
  for (auto [body, want] : cases) {
    EXPECT_EQ(normalized(body), want) << body;
    auto indented = indentJson(body);
    EXPECT_EQ(indented.value_or("FAIL"), want) << body;
  }
  // Positional digits far below the smallest denormal underflow to zero too.
  EXPECT_EQ(normalized("0." + std::string(400, '0') + "1"), "0");
}

// Digits are counted eight at a time: runs of every length must end exactly
// where the digits do, before whatever follows and at the end of the text.
TEST(ReindentTest, DigitRunsEndWhereTheDigitsEnd) {
  for (size_t length = 1; length <= 15; ++length) {
    std::string digits;
    for (size_t i = 0; i < length; ++i) digits += static_cast<char>('1' + i % 9);
    const std::pair<std::string, std::string> cases[] = {
        {digits, digits},
        {"[" + digits + "]", "[\n  " + digits + "\n]"},
        {"[" + digits + ",-" + digits + "]", "[\n  " + digits + ",\n  -" + digits + "\n]"},
        {"{\"a\":" + digits + "}", "{\n  \"a\": " + digits + "\n}"},
        {"[" + digits + " ]", "[\n  " + digits + "\n]"},
        {"0." + digits, "0." + digits},
        {"[" + digits + "x]", "FAIL"},
        {"[" + digits + ".]", "FAIL"},
        {"[" + digits + "e]", "FAIL"},
        {"[" + digits + "\xC3\xA9]", "FAIL"},
        {"[" + digits + "/]", "FAIL"},
        {"[" + digits + ":]", "FAIL"},
    };
    for (const auto& [body, want] : cases) {
      EXPECT_EQ(indentJson(body).value_or("FAIL"), want) << body;
    }
  }
}

// Runs of spaces are skipped sixteen bytes at a time: runs of every length,
// of all four space characters, end where the spaces do, and a byte that
// only looks like a space still stops the reader.
TEST(ReindentTest, SpaceRunsOfEveryLengthAreSkipped) {
  const std::string want = "[\n  1,\n  {\n    \"a\": 2\n  }\n]";
  for (size_t length = 0; length <= 40; ++length) {
    std::string space;
    for (size_t i = 0; i < length; ++i) space += " \n\r\t"[i % 4];
    auto around = [&](const std::string& gap) {
      return gap + "[" + gap + "1" + gap + "," + gap + "{" + gap + "\"a\"" + gap + ":" + gap + "2" +
             gap + "}" + gap + "]" + gap;
    };
    EXPECT_EQ(indentJson(around(space)).value_or("FAIL"), want) << length;
    for (const char* odd : {"\f", "\v", "\xC2\xA0", "x"}) {
      std::string gap = space + odd + space;
      EXPECT_EQ(indentJson(around(gap)).value_or("FAIL"), "FAIL") << length << " " << odd;
    }
  }
}

TEST(ReindentTest, StringsAreDecodedAndReescaped) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("<>&")", R"("\u003c\u003e\u0026")"},
      {R"("\u003c")", R"("\u003c")"},
      {R"("a\/b")", R"("a/b")"},
      {R"("caf\u00e9")", "\"caf\xC3\xA9\""},
      {"\"caf\xC3\xA9\"", "\"caf\xC3\xA9\""},
      {R"("\t\n\r\b\f\"\\")", R"("\t\n\r\b\f\"\\")"},
      {R"("\u0001\u001B\u001f")", R"("\u0001\u001b\u001f")"},
      {"\"\x7F\"", "\"\x7F\""},
      {"\"\xE2\x80\xA8\xE2\x80\xA9\"", R"("\u2028\u2029")"},
      {R"("\u2028")", R"("\u2028")"},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},  // a surrogate pair
      {R"("\ud83dx")", "\"\xEF\xBF\xBDx\""},          // lone high
      {R"("\ude00")", "\"\xEF\xBF\xBD\""},            // lone low
      {R"("\ud83d\ud83d\ude00")", "\"\xEF\xBF\xBD\xF0\x9F\x98\x80\""},
      {R"("\ud83d\u0041")",
       "\"\xEF\xBF\xBD"
       "A\""},
      {"\"a\xFFz\"", "\"a\xEF\xBF\xBDz\""},              // invalid byte read as U+FFFD
      {"\"\\n\xFF<\"", "\"\\n\xEF\xBF\xBD\\u003c\""},    // and after an escape
      {"\"\xC3\"", "\"\xEF\xBF\xBD\""},                  // truncated sequence
      {"\"\xC0\xAF\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong "/"
      {"\"\xED\xA0\x80\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // encoded surrogate
      {"\"\xF4\x90\x80\x80\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\"\xF0\x9F\x98\x80\"", "\"\xF0\x9F\x98\x80\""},
      {"\"\\u0000\"", R"("\u0000")"},
      {"\"a\tb\"", "FAIL"},  // raw control character
      {"\"a\x01\"", "FAIL"},
      {R"("\x41")", "FAIL"},
      {R"("\u12")", "FAIL"},
      {R"("\uD800\u")", "FAIL"},
      {"'single'", "FAIL"},
      {"\"open", "FAIL"},
  };
  for (auto [body, want] : cases) {
    EXPECT_EQ(normalized(body), want) << body;
    EXPECT_EQ(indentJson(body).value_or("FAIL"), want) << body;
  }
}

// The writer copies strings sixteen bytes at a time: every special byte at
// every position around those blocks must still be escaped (or kept) alone.
TEST(ReindentTest, EscapesAreFoundAtEveryPositionOfLongStrings) {
  const char* specials[] = {"<",        "&",         R"(\n)",        R"(\u0001)",       R"(\")",
                            R"(\\)",    R"(\u2028)", "\xE2\x80\xA9", "\xE2\x82\xAC",    R"(\u20ac)",
                            "\xC3\xA9", R"(\u007f)", R"(\/)",        R"(\ud83d\ude00)", R"(\udc00)",
                            R"(\u003C)"};
  for (const char* special : specials) {
    for (size_t length = 0; length <= 40; ++length) {
      for (size_t at = 0; at <= length; ++at) {
        std::string body = "[\"" + std::string(at, 'x') + special + std::string(length - at, 'y') +
                           "\",\"" + std::string(length, 'z') + special + "\"]";
        ASSERT_EQ(indentJson(body).value_or("FAIL"), reindent(normalized(body))) << body;
      }
    }
  }
}

// The reader passes over non-ASCII text sixteen bytes at a time: an invalid
// sequence anywhere among valid characters, across every block edge, must
// still become one U+FFFD per byte, and U+2028 must still be escaped.
TEST(ReindentTest, Utf8IsCheckedAtEveryPositionOfLongStrings) {
  const std::string replacement = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> characters[] = {
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE6\x95\xB0", "\xE6\x95\xB0"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xE2\x80\xA8", R"(\u2028)"},
  };
  const std::string invalid[] = {"",
                                 "\x80",
                                 "\xC3",
                                 "\xE6\x95",
                                 "\xFF",
                                 "\xC0\xAF",
                                 "\xED\xA0\x80",
                                 "\xF0\x9F\x98",
                                 "\xF8",
                                 "\xE0\x80\x80",
                                 "\xF4\x90\x80\x80"};
  for (const auto& [character, written] : characters) {
    for (const std::string& bad : invalid) {
      for (size_t shift = 0; shift < 4; ++shift) {
        for (size_t before = 0; before <= 12; ++before) {
          for (bool last : {false, true}) {  // the invalid bytes end the string
            std::string text = std::string(shift, 'x'), want = text;
            for (size_t i = 0; i < before; ++i) text += character, want += written;
            text += bad;
            for (size_t i = 0; i < bad.size(); ++i) want += replacement;
            if (!last) text += character + "yz" + character, want += written + "yz" + written;
            std::string body = "[\"" + text + "\"]";
            ASSERT_EQ(indentJson(body).value_or("FAIL"), "[\n  \"" + want + "\"\n]") << body;
          }
        }
      }
    }
  }
}

// Members are sorted on an eight-byte prefix first, by insertion for small
// objects and otherwise by a general sort; keys that share or end inside the
// prefix, hold NUL bytes or repeat must still come out in byte order, last
// value kept.
TEST(ReindentTest, MemberOrderMatchesByteOrderForEveryObjectSize) {
  const char* keys[] = {"",           "a",         R"(a\u0000)",      R"(a\u0000b)",
                        "abcdefgh",   "abcdefghi", "abcdefgh\\u0000", "abcdefgH",
                        "abcdefghij", "\xC3\xA9",  "target",          "target_id",
                        "b",          R"(\u0000)", "abcdefg"};
  unsigned seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
  for (size_t members = 1; members <= 40; ++members) {
    for (int round = 0; round < 20; ++round) {
      std::string body = "{";
      for (size_t i = 0; i < members; ++i) {
        body += std::string(i ? "," : "") + "\"" + keys[next() % std::size(keys)] +
                "\":" + std::to_string(i);
      }
      body += "}";
      ASSERT_EQ(indentJson(body).value_or("FAIL"), reindent(normalized(body))) << body;
    }
  }
}

TEST(ReindentTest, DuplicateKeysKeepTheLastValue) {
  EXPECT_EQ(normalized(R"({"a":1,"b":2,"a":3})"), R"({"a":3,"b":2})");
  // Keys compare after decoding, and the dropped value may be a deep container.
  EXPECT_EQ(normalized(R"({"\u0061":[[{"x":1}]],"a":null})"), R"({"a":null})");
  EXPECT_EQ(indentJson(R"({"a":[[{"x":1}]],"b":0,"\u0061":null})").value(),
            "{\n  \"a\": null,\n  \"b\": 0\n}");
  // Byte order of UTF-8 keys: a prefix first, then by unsigned bytes.
  EXPECT_EQ(normalized("{\"target_id\":1,\"\xC3\xA9\":2,\"target\":3,\"Z\":4}"),
            "{\"Z\":4,\"target\":3,\"target_id\":1,\"\xC3\xA9\":2}");
}

TEST(ReindentTest, TopLevelScalarsAndSurroundingWhitespace) {
  const std::pair<const char*, const char*> cases[] = {
      {"42", "42"},
      {"null", "null"},
      {"\"s\"", "\"s\""},
      {" \n\t\r true \n", "true"},
      {"[]", "[]"},
      {" {} ", "{}"},
      {"", "FAIL"},
      {" \n ", "FAIL"},
      {"1 2", "FAIL"},
      {"{}x", "FAIL"},
      {"[1,]", "FAIL"},
      {"{\"a\":1,}", "FAIL"},
      {"01", "FAIL"},
      {"+1", "FAIL"},
      {".5", "FAIL"},
      {"1.", "FAIL"},
      {"1e", "FAIL"},
      {"NaN", "FAIL"},
      {"Infinity", "FAIL"},
      {"tru", "FAIL"},
      {"\xEF\xBB\xBF{}", "FAIL"},
      {"/**/1", "FAIL"},
      {"[1]\f", "FAIL"},
      {"{1:2}", "FAIL"},
  };
  for (auto [body, want] : cases) {
    EXPECT_EQ(normalized(body), want) << body;
    EXPECT_EQ(indentJson(body).value_or("FAIL"), want) << body;
  }
}

TEST(ReindentTest, NestingLimitIsTenThousand) {
  auto nested = [](size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  std::string deepest = nested(10000, '[', ']');
  auto value = readJson(deepest);
  ASSERT_TRUE(value);  // and it is freed without deep recursion
  EXPECT_EQ(writeCompact(*value), deepest);
  auto indented = indentJson(deepest);
  ASSERT_TRUE(indented);
  EXPECT_EQ(*indented, reindent(deepest));

  std::string objects;
  for (int i = 0; i < 10000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(10000, '}');
  EXPECT_TRUE(readJson(objects));
  EXPECT_TRUE(indentJson(objects));

  EXPECT_FALSE(readJson(nested(10001, '[', ']')));
  EXPECT_FALSE(indentJson(nested(10001, '{', '}')));
  EXPECT_FALSE(indentJson("{\"a\":" + nested(10000, '[', ']') + "}"));
  std::string tooDeep(10'000'000, '[');
  EXPECT_FALSE(readJson(tooDeep));
  EXPECT_FALSE(indentJson(tooDeep));
}

TEST(ReindentTest, IndentIsTheCompactFormReindented) {
  const char* bodies[] = {
      R"({"b":{"y":[1,{"q":[],"p":{}}],"x":"<\u00e9>"},"a":[[],[[]],[{}]],"c":-1.50e3})",
      R"([{"a":1},{"a":2,"a":[3]}, "x" , 1e21, -0.0, "a\ud83d"])",
      "[\"\xFF\xE2\x80\xA8\"]",
  };
  for (const char* body : bodies) {
    auto compact = normalized(body);
    EXPECT_EQ(indentJson(body).value_or("FAIL"), reindent(compact)) << body;
    EXPECT_EQ(normalized(compact), compact) << "not stable: " << body;
  }
}

TEST(ReindentTest, StreamedIndentMatchesTheWholeText) {
  std::string body = "[";
  for (int i = 0; i < 5000; ++i) {
    body += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) +
            R"(,"text":"caf\u00e9 <b> \ud83d\ude00","n":1.50,"id":"dup"})";
  }
  body += "]";
  std::string streamed;
  size_t pieces = 0, largest = 0;
  auto collect = [&](std::string_view piece) {
    streamed += piece;
    ++pieces;
    largest = std::max(largest, piece.size());
  };
  ASSERT_TRUE(writeIndentedJson(body, collect));
  EXPECT_EQ(streamed, indentJson(body).value_or("FAIL"));
  EXPECT_GT(pieces, 1u);
  EXPECT_LT(largest, 2u * 65536);

  streamed.clear();
  EXPECT_FALSE(writeIndentedJson(body + "x", collect));
  EXPECT_EQ(streamed, "") << "nothing is written for a body that is not JSON";
  ASSERT_TRUE(writeIndentedJson(" 42 ", collect));
  EXPECT_EQ(streamed, "42");
}

// The writer fills its room in a step at a time: a single value far longer
// than a step, or than a streamed chunk, must still be written whole.
TEST(ReindentTest, ValuesLongerThanTheWritersRoomAreWrittenWhole) {
  std::string plain(100000, 'p'), escaped;
  while (escaped.size() < 200000) escaped += R"(a<\n\u00e9\ud83d\ude00)";
  std::string body = "[\"" + plain + R"(",{"k":")" + escaped + R"("},")" + plain + "\"]";
  std::string want = reindent(normalized(body));
  EXPECT_EQ(indentJson(body).value_or("FAIL"), want);
  std::string streamed;
  ASSERT_TRUE(writeIndentedJson(body, [&](std::string_view piece) { streamed += piece; }));
  EXPECT_EQ(streamed, want);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The public parsing suite: y_ files must be read, n_ files refused; i_
// files are decided by our rules (big numbers fail, invalid UTF-8 and lone
// surrogates become U+FFFD, deep nesting up to 10000 is fine).
TEST(ReindentTest, ParsingSuite) {
  std::filesystem::path dir = KLV_SOURCE_DIR "/../shared/testdata/json-parsing";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no parsing suite at " << dir;
  const std::set<std::string> refusedImplementationDefined = {
      "i_number_huge_exp.json",
      "i_number_neg_int_huge_exp.json",
      "i_number_pos_double_huge_exp.json",
      "i_number_real_neg_overflow.json",
      "i_number_real_pos_overflow.json",
      "i_structure_UTF-8_BOM_empty_object.json",
      "i_string_UTF-16LE_with_BOM.json",
      "i_string_utf16BE_no_BOM.json",
      "i_string_utf16LE_no_BOM.json",
  };
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".json") continue;
    std::string body = readFile(entry.path());
    bool accept = name[0] == 'y' || (name[0] == 'i' && !refusedImplementationDefined.count(name));
    if (name[0] != 'y' && name[0] != 'n' && name[0] != 'i') continue;
    ++files;
    auto value = readJson(body);
    auto indented = indentJson(body);
    EXPECT_EQ(value.has_value(), accept) << name;
    EXPECT_EQ(indented.has_value(), accept) << name;
    if (value && indented) {
      EXPECT_EQ(*indented, reindent(writeCompact(*value))) << name;
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace json
