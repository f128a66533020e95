#include "json/fast/two_threads.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "json/fast/split_scan.h"
#include "json/reindent.h"

namespace json {
namespace {

// One thread, no splicing: what every re-indent must match.
std::optional<std::string> alone(std::string_view body) {
  Tree<uint32_t> tree;
  if (!tree.parse(body, true)) return std::nullopt;
  std::string out;
  writeIndented(tree, out);
  return out;
}

// A record whose text holds what a scan for structure must see through.
std::string record(size_t i) {
  return R"({"id":)" + std::to_string(i) +
         R"(,"body":"a },{ b ],[ \"},{\" \\\\ <&> caf\u00e9 \ud83d\ude00","tags":["x","y"],)"
         R"("replies":[{"n":1.50},{"n":-0.0,"s":"],["}],"id":)" +
         std::to_string(2 * i) + "}";
}

// Records joined by separator into an array of at least `bytes` bytes,
// with `deep` spliced in as the element three quarters of the way.
std::string records(size_t bytes, std::string_view separator = ",", std::string_view deep = "") {
  std::string out = "[";
  size_t count = bytes / record(0).size() + 1;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += separator;
    out += i == count * 3 / 4 && !deep.empty() ? std::string(deep) : record(i);
  }
  return out + "]";
}

constexpr size_t kLarge = kTwoThreadBody + kTwoThreadBody / 8;

std::string streamed(std::string_view body, bool& ok) {
  std::string out;
  ok = writeIndentedJson(body, [&out](std::string_view piece) { out += piece; });
  return out;
}

TEST(TwoThreadsTest, TwoThreadsWriteWhatOneWrites) {
  std::string nested = "[";
  for (size_t i = 0; nested.size() < kLarge; ++i) {
    nested += std::string(i ? "," : "") + "[" + record(i) + "," + record(i + 1) + "]";
  }
  nested += "]";
  std::string strings = "{";
  for (size_t i = 0; strings.size() < kLarge; ++i) {
    strings += std::string(i ? "," : "") + "\"k" + std::to_string(i) + "\":\"" +
               std::string(1000, ',') + "[1,2]\"";
  }
  strings += "}";
  const std::string bodies[] = {
      R"({"meta":{"b":1,"a":2},"threads":)" + records(kLarge) + R"(,"after":[1,2]})",
      records(kLarge, ",\n  "),  // pretty-printed input
      nested,
      strings,  // no array open at the middle
  };
  for (const std::string& body : bodies) {
    auto want = alone(body);
    ASSERT_TRUE(want) << body.substr(0, 200);
    EXPECT_TRUE(findElementSplit(body, body.size() / 2) || &body == &bodies[3]);
    EXPECT_EQ(indentJson(body), want) << body.substr(0, 200);
    bool ok = false;
    EXPECT_EQ(streamed(body, ok), *want) << body.substr(0, 200);
    EXPECT_TRUE(ok);
  }
}

TEST(TwoThreadsTest, ErrorsOnEitherSideOfTheSplitAreFound) {
  const std::string body = R"({"threads":)" + records(kLarge) + "}";
  std::string broken[] = {body, body, body, body + "]", body.substr(0, body.size() - 1)};
  broken[0][body.find(":", body.size() / 4)] = ';';
  broken[1][body.find(":", body.size() * 3 / 4)] = ';';
  broken[2].insert(body.size() - 1, ",");  // a trailing comma after the last record
  for (const std::string& text : broken) {
    ASSERT_FALSE(alone(text));
    EXPECT_FALSE(indentJson(text));
    bool ok = true;
    EXPECT_EQ(streamed(text, ok), "") << "nothing is written for a body that is not JSON";
    EXPECT_FALSE(ok);
  }
}

// One of the records the second thread reads nests arrays as deep as the
// whole body may, counting the two levels above the records, or one deeper.
TEST(TwoThreadsTest, NestingLimitCountsFromTheTop) {
  for (size_t extra : {size_t{9998}, size_t{9999}}) {
    std::string deep = std::string(extra, '[') + std::string(extra, ']');
    std::string body = R"({"a":)" + records(kLarge, ",", deep) + "}";
    auto want = alone(body);
    EXPECT_EQ(want.has_value(), extra == 9998);
    EXPECT_TRUE(indentJson(body) == want) << extra;
  }
}

// The splicing itself, on one thread: what parseElements read from a place
// stands for those elements, only where the parse finds an element there.
// The parse stops from the place on, and takes the elements only where one
// of its stops is the place, at the nesting they were read for.
TEST(TwoThreadsTest, SplicesOnlyAtAnElementOfTheNamedNesting) {
  const std::string body = R"({"z":0,"list":[{"b":"],{\"x\":1}"},[1,2],{"a":"<"}],"a":[3]})";
  struct Case {
    size_t at;
    size_t depth;  // the nesting the elements were read for
    bool spliced;
  };
  const Case cases[] = {
      {body.find("[1,2]"), 2, true},   {body.find("{\"a\":\"<"), 2, true},
      {body.find("{\\\"x"), 2, false},  // inside a string
      {body.find("[1,2]"), 3, false},   // read for another nesting
      {body.find("1,2]"), 3, false},    // an element, but the first: not after a comma
  };
  for (const Case& c : cases) {
    std::string_view rest = std::string_view(body).substr(c.at);
    Tree<uint32_t> second;
    std::optional<ElementsRead> read = second.parseElements(rest, true);
    std::string secondText;
    if (read) writeIndented(second, secondText, {}, c.depth - 1);
    std::optional<size_t> array;
    auto answer = [&](const ElementStop& stop) -> StopAnswer {
      EXPECT_GE(stop.at, rest.data());
      if (stop.at != rest.data() || stop.depth != c.depth) return {};
      if (read) array = stop.array;
      return {read, nullptr};
    };
    Tree<uint32_t> first;
    ASSERT_TRUE(first.parse(body, true, rest.data(), answer)) << c.at;
    EXPECT_EQ(array.has_value(), c.spliced) << c.at;
    WrittenElsewhere elsewhere{array.value_or(0), [&]() -> std::string_view { return secondText; }};
    std::string out;
    writeIndented(first, out, {}, 0, array ? &elsewhere : nullptr);
    EXPECT_EQ(out, alone(body)) << c.at;
  }
}

}  // namespace
}  // namespace json
