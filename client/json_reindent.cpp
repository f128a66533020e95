#include "client/json_reindent.h"

#include <atomic>
#include <exception>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include "client/json_split.h"

namespace client::jsontext {

namespace {

template <class Offset>
bool reindentAlone(std::string_view body, std::string& out, const Emit& emit) {
  Tree<Offset> tree;
  if (!tree.parse(body, true)) return false;
  writeIndented(tree, out, emit);
  return true;
}

// The second thread's share: where it starts, what it read, then what it
// wrote, each handed over (or the exception that stopped it) when known.
struct SecondHalf {
  std::atomic<const char*> start{nullptr};
  size_t depth = 0;  // set before start
  std::promise<std::optional<ElementsRead>> read;
  std::promise<std::string> written;
  std::atomic<bool> unwanted{false};  // the first thread read past it without splicing
};

// Finds where to start, then reads and writes the elements from there on.
// The writing is done before the first thread knows whether it needs it:
// it runs meanwhile.
template <class Offset>
void runSecondHalf(std::string_view body, SecondHalf& half) {
  bool readSet = false;
  try {
    std::optional<ElementSplit> split = findElementSplit(body, body.size() / 2);
    if (!split) return;  // the first thread never stops for it
    std::string_view text = body.substr(split->at);
    half.depth = split->depth;
    half.start.store(text.data(), std::memory_order_release);
    Tree<Offset> tree;
    std::optional<ElementsRead> elements = tree.parseElements(text, true);
    half.read.set_value(elements);
    readSet = true;
    if (!elements || half.unwanted) return;
    std::string all, scratch;
    all.reserve(text.size() + text.size() / 2);
    auto keep = [&all](std::string_view piece) { all.append(piece); };
    writeIndented(tree, scratch, keep, {}, split->depth - 1);
    half.written.set_value(std::move(all));
  } catch (...) {
    if (readSet) {
      half.written.set_exception(std::current_exception());
    } else {
      half.read.set_exception(std::current_exception());
    }
  }
}

}  // namespace

template <class Offset>
bool reindent(std::string_view body, std::string& out, const Emit& emit) {
  if (body.size() < kTwoThreadBody) return reindentAlone<Offset>(body, out, emit);
  SecondHalf half;
  auto read = half.read.get_future();
  auto written = half.written.get_future();
  std::jthread helper;  // declared after what it uses, so it is joined before they go
  try {
    helper = std::jthread([&] { runSecondHalf<Offset>(body, half); });
  } catch (const std::system_error&) {  // no thread to be had: do it all here
    return reindentAlone<Offset>(body, out, emit);
  }
  Tree<Offset> tree;
  tree.spliceAt(&half.start, [&](size_t depth) -> std::optional<ElementsRead> {
    std::optional<ElementsRead> elements = read.get();
    return depth == half.depth ? elements : std::nullopt;
  });
  bool ok = tree.parse(body, true);
  if (!ok || !tree.spliced()) half.unwanted = true;
  if (!ok) return false;
  std::string text;
  writeIndented(tree, out, emit, [&]() -> std::string_view {
    text = written.get();
    return text;
  });
  return true;
}

template bool reindent<uint32_t>(std::string_view, std::string&, const Emit&);
template bool reindent<uint64_t>(std::string_view, std::string&, const Emit&);

}  // namespace client::jsontext
