/*
 * Tests the escaping writers and the URL encoder. Exact tables fix what each context yields, while
 * a second kind of test checks properties of the output for awkward inputs, whatever its exact
 * text. A last group covers a large input by its length. The two helpers give each call a fresh
 * Html, so no output carries over between cases.
 */
#include "sandbox/web/html.h"

#include <gtest/gtest.h>

#include <string>

namespace web {
namespace {

using namespace std::string_literals;

std::string asText(std::string_view text) {
  return Html().text(text).take();
}
std::string asAttribute(std::string_view text) {
  return Html().attribute(text).take();
}

// Each input goes through both writers, and the expectations differ in two ways: quotes are
// escaped only in attributes, and labels get their span only in element content. Bytes that are
// not UTF-8 are replaced one by one, so the three bytes of an encoded surrogate give three
// replacement characters.
TEST(Html, EscapesEachTextForItsContext) {
  struct Case {
    // Strings with a NUL need the s suffix; a plain literal would be cut at the NUL when
    // converted.
    std::string input, text, attribute;
  } cases[] = {
      {"plain words", "plain words", "plain words"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;",
       "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a & b &amp;", "a &amp; b &amp;amp;", "a &amp; b &amp;amp;"},
      {"\"><img src=x onerror=alert(1)>", "\"&gt;&lt;img src=x onerror=alert(1)&gt;",
       "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"it's", "it's", "it&#39;s"},
      {"javascript:alert(1)", "javascript:alert(1)", "javascript:alert(1)"},
      {"lines\nand\ttabs", "lines\nand\ttabs", "lines\nand\ttabs"},
      {"crlf\r\nand cr\rend", "crlf\nand cr\nend", "crlf\nand cr\nend"},
      {"nul\0byte"s, "nul<span class=\"cc\">[U+0000]</span>byte", "nul[U+0000]byte"},
      {"bell\a esc\x1b del\x7f",
       "bell<span class=\"cc\">[U+0007]</span> esc<span "
       "class=\"cc\">[U+001B]</span> del<span class=\"cc\">[U+007F]</span>",
       "bell[U+0007] esc[U+001B] del[U+007F]"},
      // Right-to-left override: "txt.exe" would read as "exe.txt".
      {"invoice\u202Etxt.exe", "invoice<span class=\"cc\">[U+202E]</span>txt.exe",
       "invoice[U+202E]txt.exe"},
      {"\u2066isolate\u2069 \u200Fmark \u061C",
       "<span class=\"cc\">[U+2066]</span>isolate<span "
       "class=\"cc\">[U+2069]</span> <span "
       "class=\"cc\">[U+200F]</span>mark <span "
       "class=\"cc\">[U+061C]</span>",
       "[U+2066]isolate[U+2069] [U+200F]mark [U+061C]"},
      {"C1 \u0085 next", "C1 <span class=\"cc\">[U+0085]</span> next", "C1 [U+0085] next"},
      {"bad \xff\xfe utf-8 \xc3", "bad \uFFFD\uFFFD utf-8 \uFFFD", "bad \uFFFD\uFFFD utf-8 \uFFFD"},
      {"surrogate \xed\xa0\x80", "surrogate \uFFFD\uFFFD\uFFFD", "surrogate \uFFFD\uFFFD\uFFFD"},
      {"\u00e9t\u00e9 \u05e9\u05dc\u05d5\u05dd \U0001F600",
       "\u00e9t\u00e9 \u05e9\u05dc\u05d5\u05dd \U0001F600",
       "\u00e9t\u00e9 \u05e9\u05dc\u05d5\u05dd \U0001F600"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(asText(c.input), c.text) << c.input;
    EXPECT_EQ(asAttribute(c.input), c.attribute) << c.input;
  }
}

// Whatever the input, escaped text opens no element but the labels and ends
// no attribute; every ampersand starts an entity.
TEST(Html, NoInputMakesMarkup) {
  std::string every;
  // The counter is an int because an unsigned char would wrap to 0 before reaching 256 and the
  // loop would not end.
  for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
  // Besides raw bytes, the inputs imitate the writer's own output: a span tag and numeric
  // entities. Their "<" and "&" must be escaped again, as in "&amp;#60;".
  std::string inputs[] = {every,           every + every,      "<<<>>>\"\"''&&&",
                          "</span><span>", "&#60;script&#62;", std::string(3, '\0') + "<"};
  for (const std::string& input : inputs) {
    std::string text = asText(input);
    std::string stripped = text;
    // Takes out the label tags the writer adds itself, so any angle bracket left over must have
    // come from the input. A span typed in the input is already "&lt;span&gt;" and does not match.
    for (const std::string& label : {"<span class=\"cc\">"s, "</span>"s}) {
      for (size_t at; (at = stripped.find(label)) != std::string::npos;)
        stripped.erase(at, label.size());
    }
    EXPECT_EQ(stripped.find_first_of("<>"), std::string::npos) << text;
    std::string attribute = asAttribute(input);
    EXPECT_EQ(attribute.find_first_of("<>\"'"), std::string::npos) << attribute;
    for (const std::string* out : {&text, &attribute}) {
      // Cuts from each ampersand to the next semicolon, so "&amp;#60;" yields "&amp;" and passes,
      // while an unescaped "&#60;" would fail.
      for (size_t at = out->find('&'); at != std::string::npos; at = out->find('&', at + 1)) {
        size_t end = out->find(';', at);
        // An ASSERT, since the length computed below makes no sense without a semicolon.
        ASSERT_NE(end, std::string::npos);
        std::string entity = out->substr(at, end - at + 1);
        EXPECT_TRUE(entity == "&amp;" || entity == "&lt;" || entity == "&gt;" ||
                    entity == "&quot;" || entity == "&#39;")
            << entity;
      }
      EXPECT_EQ(out->find('\0'), std::string::npos);
    }
  }
}

// One unit is 8 bytes: three for the tag, three for U+202E, one ampersand and one NUL. It must
// grow to 78 bytes.
TEST(Html, AMegabyteOfHostileTextIsEscapedWhole) {
  std::string input;
  while (input.size() < (1 << 20)) input += "<b>\u202E&\0"s;
  std::string text = asText(input);
  // Divides without remainder because the loop appends whole units.
  size_t repeats = input.size() / std::string("<b>\u202E&\0"s).size();
  // Compares lengths only, which keeps a failure message short; a dropped or unescaped piece would
  // still change the total.
  EXPECT_EQ(text.size(), repeats * std::string("&lt;b&gt;<span class=\"cc\">[U+202E]</span>&amp;"
                                               "<span class=\"cc\">[U+0000]</span>")
                                       .size());
}

// Encoding works on bytes, so é becomes %C3%A9. The slash is encoded too, which keeps a value
// within one path segment.
TEST(Html, UrlComponentsKeepOnlyUnreservedCharacters) {
  struct Case {
    std::string input, encoded;
  } cases[] = {
      {"lean-4_proofs.v~1", "lean-4_proofs.v~1"},
      {"a b/c?d#e&f=g+h", "a%20b%2Fc%3Fd%23e%26f%3Dg%2Bh"},
      {"javascript:alert(1)", "javascript%3Aalert%281%29"},
      {"\"><", "%22%3E%3C"},
      {"\u00e9\0"s, "%C3%A9%00"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(urlComponent(c.input), c.encoded) << c.input;
}

}  // namespace
}  // namespace web
