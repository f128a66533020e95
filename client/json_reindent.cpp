#include "client/json_reindent.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <optional>

#include "client/helper_thread.h"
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

// A value (or the exception that stopped its making) handed from one thread
// to another. The taker spins for a while before it sleeps: a thread woken
// from sleep may be queued on the processor of the thread that woke it, and
// wait there behind it for milliseconds.
template <class T>
class Handoff {
 public:
  void set(T value) {
    promise_.set_value(std::move(value));
    ready_.store(true, std::memory_order_release);
  }
  void fail(std::exception_ptr error) {
    promise_.set_exception(error);
    ready_.store(true, std::memory_order_release);
  }
  T take() {
    auto deadline = std::chrono::steady_clock::now() + kSpinLimit;
    while (!ready_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
      for (int i = 0; i < 64; ++i) pause();
    }
    return future_.get();
  }

 private:
  static constexpr auto kSpinLimit = std::chrono::milliseconds(20);
  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  std::promise<T> promise_;
  std::future<T> future_ = promise_.get_future();
  std::atomic<bool> ready_{false};
};

// The second thread's share: where it starts, what it read, then what it
// wrote, each handed over when known.
struct SecondPart {
  std::atomic<const char*> start{nullptr};
  size_t depth = 0;  // set before start
  Handoff<std::optional<ElementsRead>> read;
  Handoff<std::string> written;
  std::atomic<bool> unwanted{false};  // the first thread read past it without splicing
};

// Percent of the body the first thread reads: the second one also scans its
// part once to find where it starts, and writes into memory not yet mapped,
// so it takes the smaller part.
constexpr size_t kFirstShare = 58;

// Finds where to start, then reads and writes the elements from there on.
// The writing is done before the first thread knows whether it needs it:
// it runs meanwhile.
template <class Offset>
void runSecondPart(std::string_view body, SecondPart& part) {
  bool readSet = false;
  try {
    std::optional<ElementSplit> split = findElementSplit(body, body.size() / 100 * kFirstShare);
    if (!split) return;  // the first thread never stops for it
    std::string_view text = body.substr(split->at);
    part.depth = split->depth;
    part.start.store(text.data(), std::memory_order_release);
    Tree<Offset> tree;
    std::optional<ElementsRead> elements = tree.parseElements(text, true);
    part.read.set(elements);
    readSet = true;
    if (!elements || part.unwanted) return;
    std::string all;
    writeIndented(tree, all, {}, {}, split->depth - 1);
    part.written.set(std::move(all));
  } catch (...) {
    if (readSet) {
      part.written.fail(std::current_exception());
    } else {
      part.read.fail(std::current_exception());
    }
  }
}

}  // namespace

template <class Offset>
bool reindent(std::string_view body, std::string& out, const Emit& emit) {
  if (body.size() < kTwoThreadBody) return reindentAlone<Offset>(body, out, emit);
  SecondPart part;
  HelperThread helper;  // declared after what it uses, so it is joined before they go
  if (!helper.start([&] { runSecondPart<Offset>(body, part); })) {
    return reindentAlone<Offset>(body, out, emit);  // no second processor to be had
  }
  Tree<Offset> tree;
  tree.spliceAt(&part.start, [&](size_t depth) -> std::optional<ElementsRead> {
    std::optional<ElementsRead> elements = part.read.take();
    return depth == part.depth ? elements : std::nullopt;
  });
  bool ok = tree.parse(body, true);
  if (!ok || !tree.spliced()) part.unwanted = true;
  if (!ok) return false;
  std::string text;
  writeIndented(tree, out, emit, [&]() -> std::string_view {
    text = part.written.take();
    return text;
  });
  return true;
}

template bool reindent<uint32_t>(std::string_view, std::string&, const Emit&);
template bool reindent<uint64_t>(std::string_view, std::string&, const Emit&);

}  // namespace client::jsontext
