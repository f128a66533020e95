/*
 * Checks findElementSplit, which reads blocks from the end of the text, against a plain forward
 * scan that tracks strings and open brackets. Generator supplies seeded random JSON for the
 * comparison, so a failing text can be made again. Further tests use long strings ending in
 * escapes, and small texts whose answer is known by hand.
 */
#include "json/fast/split_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "json/reader.h"

namespace json {
namespace {

// The same choice made one byte at a time from the start, to check the
// block scanner against.
std::optional<ElementSplit> splitByBytes(std::string_view text, size_t from) {
  bool inString = false, escaped = false;
  std::vector<char> open;
  size_t level = 0;  // of the outermost array open at `from`, once there
  for (size_t i = 0; i < text.size(); ++i) {
    // Done before the string handling below, so that `from` may fall inside a string.
    if (i == from) {
      auto array = std::find(open.begin(), open.end(), '[');
      if (array == open.end()) return std::nullopt;
      level = static_cast<size_t>(array - open.begin()) + 1;
    }
    char c = text[i];
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      open.push_back(c);
    } else if (c == ']' || c == '}') {
      // Until `from` is reached level is 0, so this catches only a closer with nothing open. After
      // that it means the chosen array ends before another element starts.
      if (open.size() == level || open.empty()) return std::nullopt;
      open.pop_back();
    } else if (c == ',' && level != 0 && open.size() == level) {
      size_t start = i + 1;
      while (start < text.size() &&
             std::string_view(" \t\r\n").find(text[start]) != std::string_view::npos)
        ++start;
      if (start == text.size()) return std::nullopt;
      return ElementSplit{start, level};
    }
  }
  return std::nullopt;
}

// Random valid JSON whose strings are full of what the scanner must not take
// for structure: brackets, commas, escaped quotes and runs of backslashes.
class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}
  std::string value(int depth) {
    // Below depth 4 the choice is 2 to 4, scalars only, which bounds the nesting.
    switch (depth > 4 ? 2 + pick(3) : pick(5)) {
      case 0:
        return list('[', ']', depth);
      case 1:
        return list('{', '}', depth);
      case 2:
        return string();
      case 3:
        return std::to_string(pick(1000));
      default:
        return "true";
    }
  }

 private:
  // Gives 0 to n - 1; n must not be 0, or n - 1 would wrap.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  std::string string() {
    // Each piece is plain characters or whole escapes, so pieces joined in any order stay a valid
    // string. The one starting with x reads x\\\" in the text: an escaped backslash, then an
    // escaped quote.
    static const char* pieces[] = {"a",    ",",    "[", "]",   "{",         "}",
                                   "\\\"", "\\\\", " ", "},{", "x\\\\\\\"", "\\u005b"};
    std::string s = "\"";
    for (size_t n = pick(40); n > 0; --n) s += pieces[pick(std::size(pieces))];
    return s + "\"";
  }
  std::string list(char open, char close, int depth) {
    std::string s(1, open);
    for (size_t n = pick(8), i = 0; i < n; ++i) {
      if (i) s += pick(2) ? "," : " ,\n ";
      if (open == '{') s += string() + ":";
      s += value(depth + 1);
    }
    return s + close;
  }
  std::mt19937 random_;
};

TEST(SplitScanTest, BlockScannerAgreesWithAByteScanner) {
  for (unsigned seed = 0; seed < 3000; ++seed) {
    Generator generate(seed);
    std::string text = generate.value(0);
    // The text is never empty, so size() - 1 cannot wrap; in a list it is the final closer, where
    // no element can follow.
    for (size_t from : {size_t{0}, text.size() / 3, text.size() / 2, text.size() - 1}) {
      auto want = splitByBytes(text, from);
      auto got = findElementSplit(text, from);
      ASSERT_EQ(got.has_value(), want.has_value()) << text << " from " << from;
      if (want) {
        EXPECT_EQ(got->at, want->at) << text << " from " << from;
        EXPECT_EQ(got->depth, want->depth) << text << " from " << from;
      }
    }
  }
}

// Escaping backslashes and quotes on either side of every 64-byte block edge.
TEST(SplitScanTest, EscapesAcrossBlockEdges) {
  for (size_t pad = 0; pad < 130; ++pad) {
    for (const char* tail : {"\\\\", "\\\"", "\\\\\\\"", "\\\\\\\\"}) {
      // The tails hold only whole escapes, so the string runs on through ],[ to the next quote.
      // With no padding and the first tail, that quote is at 7, the comma at 8 and the split at 9,
      // depth 1.
      std::string text = "[\"" + std::string(pad, 'x') + tail + "],[\",{\"k\":[1,2]},[3],4]";
      auto want = splitByBytes(text, 1);
      auto got = findElementSplit(text, 1);
      ASSERT_TRUE(want && got) << text;
      EXPECT_EQ(got->at, want->at) << text;
      EXPECT_EQ(got->depth, want->depth) << text;
    }
  }
}

TEST(SplitScanTest, OutermostArrayOpenAtTheMiddle) {
  const std::string records = R"({"r":[{"a":[1,2]},{"a":[3,4]},{"a":[5,6]},{"a":[7,8]}]})";
  size_t middle = records.find("{\"a\":[5");
  // This is the ] of [3,4], where that inner array is still open. The array under "r" is further
  // out and wins, at depth 2 because the object around it counts too.
  auto split = findElementSplit(records, middle - 3);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->at, middle);
  EXPECT_EQ(split->depth, 2u);
  EXPECT_FALSE(findElementSplit(R"({"a":"x,y","b":{"c":1,"d":2}})", 5)) << "no array";
  // The comma after the array is outside any container, so it must not count as one of its commas.
  EXPECT_FALSE(findElementSplit(R"([{"a":1}] , {"b":[1,2]})", 3)) << "the array ends first";
  EXPECT_FALSE(findElementSplit("[1, \n", 0)) << "nothing after the comma";
}

}  // namespace
}  // namespace json
