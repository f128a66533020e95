#include "json/fast/two_threads.h"

#include <atomic>
#include <exception>
#include <optional>

#include "json/fast/handoff.h"
#include "json/fast/helper_thread.h"
#include "json/fast/split_scan.h"

namespace json {
namespace {

// Percent of the body the first thread reads: the second one also scans its
// part once to find where it starts, and writes into memory not yet mapped,
// so it takes the smaller part.
constexpr size_t kFirstShare = 58;

// The second thread's share: where it starts, what it read, then what it
// wrote, each handed over when known.
struct SecondPart {
  Handoff<std::optional<ElementSplit>> split;
  Handoff<std::optional<ElementsRead>> read;
  Handoff<std::string> written;
  std::atomic<bool> unwanted{false};  // the first thread read past it without taking it
};

// Finds where to start, then reads and writes the elements from there on.
// The writing is done before the first thread knows whether it needs it:
// it runs meanwhile.
template <class Offset>
void runSecondPart(std::string_view body, size_t from, SecondPart& part) {
  enum { Split, Read, Written } owed = Split;
  try {
    std::optional<ElementSplit> split = findElementSplit(body, from);
    part.split.set(split);
    owed = Read;
    if (!split) return;  // the first thread never stops for it
    Tree<Offset> tree;
    std::optional<ElementsRead> elements = tree.parseElements(body.substr(split->at), true);
    part.read.set(elements);
    owed = Written;
    if (!elements || part.unwanted) return;
    std::string all;
    writeIndented(tree, all, {}, split->depth - 1);
    part.written.set(std::move(all));
  } catch (...) {
    if (owed == Split) part.split.set(std::nullopt);  // the first thread reads on alone
    if (owed == Read) part.read.fail(std::current_exception());
    if (owed == Written) part.written.fail(std::current_exception());
  }
}

// The first thread's answers at the stops of its parse. From the place the
// second thread scans from, it asks at every element whether that one knows
// where it starts: it never waits for the scan, which the second thread may
// still be waiting to run. Where it then finds an element starting there, at
// the nesting the second thread read for, it takes what that one read.
class FirstPart {
 public:
  FirstPart(std::string_view body, SecondPart& part, ScanWait wait)
      : body_(body), part_(part), wait_(wait) {}

  StopAnswer answer(const ElementStop& stop) {
    if (!splitKnown_) {
      if (wait_ == ScanWait::Never && !part_.split.ready()) {
        return {std::nullopt, stop.at};  // again at the next element
      }
      split_ = part_.split.take();
      splitKnown_ = true;
    }
    if (!split_) return {};
    const char* start = body_.data() + split_->at;
    if (stop.at < start) return {std::nullopt, start};
    if (stop.at > start || stop.depth != split_->depth) return {};
    std::optional<ElementsRead> elements = part_.read.take();
    if (elements) array_ = stop.array;
    return {elements, nullptr};
  }

  // The array whose last elements the second thread read, if it did.
  std::optional<size_t> array() const { return array_; }

 private:
  std::string_view body_;
  SecondPart& part_;
  ScanWait wait_;
  bool splitKnown_ = false;
  std::optional<ElementSplit> split_;
  std::optional<size_t> array_;
};

}  // namespace

template <class Offset>
TwoThreads reindentOnTwoThreads(std::string_view body, std::string& out, const Emit& emit,
                                ScanWait wait) {
  size_t from = body.size() / 100 * kFirstShare;
  SecondPart part;
  HelperThread helper;  // declared after what it uses, so it is joined before they go
  if (!helper.start([&] { runSecondPart<Offset>(body, from, part); })) {
    return TwoThreads::NoSecondProcessor;
  }
  FirstPart first(body, part, wait);
  Tree<Offset> tree;
  bool ok = tree.parse(body, true, body.data() + from,
                       [&first](const ElementStop& stop) { return first.answer(stop); });
  if (!ok || !first.array()) part.unwanted = true;
  if (!ok) return TwoThreads::NotOneValue;
  if (!first.array()) {
    writeIndented(tree, out, emit);
    return TwoThreads::Written;
  }
  std::string text;
  WrittenElsewhere second{*first.array(), [&]() -> std::string_view {
                            text = part.written.take();
                            return text;
                          }};
  writeIndented(tree, out, emit, 0, &second);
  return TwoThreads::Written;
}

template TwoThreads reindentOnTwoThreads<uint32_t>(std::string_view, std::string&, const Emit&,
                                                   ScanWait);
template TwoThreads reindentOnTwoThreads<uint64_t>(std::string_view, std::string&, const Emit&,
                                                   ScanWait);

}  // namespace json
