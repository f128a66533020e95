// The JSON text form against the reference of fuzz/json_reference.h: reading
// (readJson, both tree offsets, escapes kept or decoded), the compact writer
// (a fixed point when read back), and re-indenting as one string, streamed,
// spliced at any element and on two threads, which must all write the same
// text.
//
// The first byte steers the run:
//   bit 0     the two-thread re-indenter runs too (it starts a thread: slow)
//   bit 1     the trees read with escapes kept
//   bits 2-3  0 or 1: the rest is the body; 2: the rest nested some 10000
//             arrays deep, at the nesting limit (only whether it is read,
//             and its compact text: re-indented it would be some 100 MB);
//             3: the rest builds a value (for the compact writer's bytes of
//             any kind)
//   bits 4-7  where the splice is tried, in sixteenths of the body; bit 4
//             also makes the first of the two threads wait for the second
//             one's scan (ScanWait::Always), so that they share the work
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "fuzz/check.h"
#include "fuzz/input.h"
#include "fuzz/json_reference.h"
#include "fuzz/targets.h"
#include "json/compact_writer.h"
#include "json/fast/split_scan.h"
#include "json/fast/two_threads.h"
#include "json/indent_writer.h"
#include "json/read_json.h"
#include "json/reader.h"
#include "json/reindent.h"

namespace fuzz {
namespace {

// The body in memory of exactly its size, so that a read past it is caught.
class Exact {
 public:
  explicit Exact(std::string_view text) : bytes_(new char[text.size() ? text.size() : 1]) {
    if (!text.empty()) std::memcpy(bytes_.get(), text.data(), text.size());
    size_ = text.size();
  }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_;
};

// What the reference makes of a body.
struct Expected {
  bool valid = false;
  std::string compact;
  std::string indented;
};

Expected expectedFor(std::string_view body) {
  Expected e;
  std::optional<RefValue> value = referenceRead(body);
  if (!value) return e;
  e.valid = true;
  e.compact = referenceCompact(*value);
  e.indented = referenceIndent(e.compact);
  return e;
}

// Checks a re-indent that reports whether it wrote: the reference's text, or
// nothing for a body that is not one value.
void expectIndent(const Expected& want, bool wrote, const std::string& text, const char* how) {
  expect(wrote == want.valid,
         std::string(how) + ": accepts what the reference " + (want.valid ? "accepts" : "refuses"));
  if (!wrote || !want.valid) {
    expect(text.empty(), std::string(how) + ": nothing written for a body that is not JSON");
    return;
  }
  expect(text == want.indented,
         std::string(how) + ": " + shown(text) + "\n  reference: " + shown(want.indented));
}

template <class Offset>
void checkTree(std::string_view body, bool keepEscapes, const Expected& want) {
  json::Tree<Offset> tree;
  bool read = tree.parse(body, keepEscapes);
  std::string out;
  if (read) json::writeIndented(tree, out);
  expectIndent(want, read, out, sizeof(Offset) == 4 ? "Tree<uint32_t>" : "Tree<uint64_t>");
}

// The splice of the two-thread re-indenter, on one thread and at a place of
// the fuzzer's choosing: the elements from the split on are read by a tree
// of their own and written nested, the rest reads past them.
void checkSplice(std::string_view body, size_t from, bool keepEscapes, const Expected& want) {
  std::optional<json::ElementSplit> split = json::findElementSplit(body, from);
  if (!split) return;
  expect(split->at < body.size() && split->depth >= 1, "the split lies in the body");
  if (split->at >= body.size() || split->depth == 0) return;
  json::Tree<uint32_t> second;
  std::optional<json::ElementsRead> elements =
      second.parseElements(body.substr(split->at), keepEscapes);
  const char* start = body.data() + split->at;
  std::optional<size_t> array;
  json::Tree<uint32_t> first;
  bool read = first.parse(body, keepEscapes, body.data() + from,
                          [&](const json::ElementStop& stop) -> json::StopAnswer {
                            if (stop.at < start) return {std::nullopt, start};
                            if (stop.at > start || stop.depth != split->depth) return {};
                            if (elements) array = stop.array;
                            return {elements, nullptr};
                          });
  std::string out;
  if (read) {
    if (array) {
      std::string nested;
      json::writeIndented(second, nested, {}, split->depth - 1);
      json::WrittenElsewhere elsewhere{*array, [&]() -> std::string_view { return nested; }};
      json::writeIndented(first, out, {}, 0, &elsewhere);
    } else {
      json::writeIndented(first, out);
    }
  }
  expectIndent(want, read, out, "spliced re-indent");
  // On JSON the scan names a real element at its nesting: the splice is made.
  if (want.valid && elements) expect(array.has_value(), "the split is an element of its array");
}

void checkTwoThreads(std::string_view body, json::ScanWait wait, const Expected& want) {
  std::string whole;
  json::TwoThreads shared = json::reindentOnTwoThreads<uint32_t>(body, whole, {}, wait);
  if (shared == json::TwoThreads::NoSecondProcessor) return;
  expectIndent(want, shared == json::TwoThreads::Written, whole, "two threads, one string");

  std::string pieces, scratch;
  shared = json::reindentOnTwoThreads<uint32_t>(
      body, scratch, [&pieces](std::string_view piece) { pieces += piece; }, wait);
  if (shared == json::TwoThreads::NoSecondProcessor) return;
  expectIndent(want, shared == json::TwoThreads::Written, pieces, "two threads, streamed");
}

void checkBody(std::string_view text, uint8_t control) {
  Exact exact(text);
  std::string_view body = exact.view();
  Expected want = expectedFor(body);
  bool keepEscapes = control & 2;

  std::optional<std::string> one = json::indentJson(body);
  expectIndent(want, one.has_value(), one.value_or(""), "indentJson");
  std::string streamed;
  bool wrote =
      json::writeIndentedJson(body, [&streamed](std::string_view piece) { streamed += piece; });
  expectIndent(want, wrote, streamed, "writeIndentedJson");

  std::optional<json::Value> value = json::readJson(body);
  expect(value.has_value() == want.valid, "readJson accepts what the reference accepts");
  if (value) {
    std::string compact = json::writeCompact(*value);
    expect(compact == want.compact,
           "compact: " + shown(compact) + "\n  reference: " + shown(want.compact));
    std::optional<json::Value> again = json::readJson(compact);
    expect(again && json::writeCompact(*again) == compact, "the compact text is a fixed point");
    expect(json::indentJson(compact) == one, "the compact text re-indents as the body does");
  }

  checkTree<uint32_t>(body, keepEscapes, want);
  checkTree<uint64_t>(body, !keepEscapes, want);
  checkSplice(body, body.size() * (control >> 4) / 16, keepEscapes, want);
  if (control & 1) {
    checkTwoThreads(body, control & 0x10 ? json::ScanWait::Always : json::ScanWait::Never, want);
  }
}

// A body nested about as deep as the limit allows: read or refused as the
// reference does, by every reader, also when the second thread's elements
// are spliced in; its compact text as the reference writes it.
void checkDeepBody(std::string_view text, uint8_t control) {
  Exact exact(text);
  std::string_view body = exact.view();
  std::optional<RefValue> ref = referenceRead(body);
  std::optional<json::Value> value = json::readJson(body);
  expect(value.has_value() == ref.has_value(),
         "readJson accepts a deep body as the reference does");
  if (value && ref)
    expect(json::writeCompact(*value) == referenceCompact(*ref), "deep compact text");
  json::Tree<uint32_t> narrow;
  json::Tree<uint64_t> wide;
  expect(narrow.parse(body, control & 2) == ref.has_value(), "Tree<uint32_t> reads a deep body");
  expect(wide.parse(body, control & 2) == ref.has_value(), "Tree<uint64_t> reads a deep body");
  size_t from = body.size() * (control >> 4) / 16;
  if (auto split = json::findElementSplit(body, from)) {
    json::Tree<uint32_t> second, first;
    auto elements = second.parseElements(body.substr(split->at), control & 2);
    const char* start = body.data() + split->at;
    bool read = first.parse(body, control & 2, body.data() + from,
                            [&](const json::ElementStop& stop) -> json::StopAnswer {
                              if (stop.at < start) return {std::nullopt, start};
                              if (stop.at > start || stop.depth != split->depth) return {};
                              return {elements, nullptr};
                            });
    expect(read == ref.has_value(), "a spliced parse reads a deep body as the reference does");
  }
}

// A value built from the input: strings of any bytes, 64-bit integers and
// doubles, nested arrays and objects.
class Builder {
 public:
  explicit Builder(Input& in) : in_(in) {}

  json::Value value(int depth) {
    switch (in_.byte() % 8) {
      case 0:
        return json::Value();
      case 1:
        return json::Value(bool(in_.byte() & 1));
      case 2: {
        auto n = static_cast<int64_t>(in_.number(8));
        if (n > kExact || n < -kExact) readsBack_ = false;
        return json::Value(n);
      }
      case 3: {
        uint64_t bits = in_.number(8);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return json::Value(std::isfinite(d) ? d : 0.0);  // only read numbers are written
      }
      case 4:
      case 5:
        return json::Value(text());
      case 6: {
        json::Value array = json::Value::array();
        if (depth < 20) {
          for (int n = in_.byte() % 6; n > 0 && !in_.empty(); --n) array.push(value(depth + 1));
        }
        return array;
      }
      default: {
        json::Value object = json::Value::object();
        if (depth < 20) {
          for (int n = in_.byte() % 6; n > 0 && !in_.empty(); --n) {
            std::string key = text();
            object.set(std::move(key), value(depth + 1));
          }
        }
        return object;
      }
    }
  }

  // No integer beyond what a double holds exactly and no string that is not
  // UTF-8 (written as \ufffd, read back as the character): the text reads
  // back as it is.
  bool readsBack() const { return readsBack_; }

 private:
  static constexpr int64_t kExact = int64_t{1} << 53;

  std::string text() {
    std::string bytes(in_.text());
    if (!validUtf8(bytes)) readsBack_ = false;
    return bytes;
  }

  Input& in_;
  bool readsBack_ = true;
};

void checkBuilt(Input& in) {
  Builder builder(in);
  json::Value value = builder.value(0);
  std::string compact = json::writeCompact(value);
  std::string want = referenceCompact(value);
  expect(compact == want,
         "compact of a built value: " + shown(compact) + "\n  reference: " + shown(want));
  std::optional<json::Value> read = json::readJson(compact);
  expect(read.has_value(), "the compact text of a built value is JSON: " + shown(compact));
  if (!read) return;
  std::string again = json::writeCompact(*read);
  if (builder.readsBack()) expect(again == compact, "a built value reads back as written");
  std::optional<json::Value> third = json::readJson(again);
  expect(third && json::writeCompact(*third) == again, "the compact text is a fixed point");
  checkBody(compact, 0);
}

// The body nested in arrays around the nesting limit of 10000.
std::string nestedDeep(std::string_view body, uint8_t extra) {
  size_t levels = 9990 + extra % 16;
  return std::string(levels, '[') + std::string(body) + std::string(levels, ']');
}

}  // namespace

void fuzzJson(const uint8_t* data, size_t size) {
  Input in(data, size);
  if (in.empty()) return;
  uint8_t control = in.byte();
  switch ((control >> 2) & 3) {
    case 2: {
      // About 10000 levels: the reference's recursion needs a large stack.
      uint8_t extra = in.byte();
      return onLargeStack([&] { checkDeepBody(nestedDeep(in.rest(), extra), control); });
    }
    case 3:
      return checkBuilt(in);
    default:
      return checkBody(in.rest(), control);
  }
}

}  // namespace fuzz
