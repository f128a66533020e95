/*
 * Support for fuzz targets: expect reports a broken expectation to a replaceable handler or
 * aborts, onLargeStack runs work on a 64 MiB stack, and shown makes raw bytes printable.
 */
#include "fuzz/check.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "text/hex.h"

namespace fuzz {
namespace {

FailureHandler& handler() {
  static FailureHandler current;
  return current;
}

}  // namespace

void expect(bool ok, std::string_view what) {
  if (ok) return;
  // A handler that returns lets the caller continue after the failed expectation.
  if (handler()) return handler()(what);
  std::fprintf(stderr, "fuzz expectation failed: %.*s\n", static_cast<int>(what.size()),
               what.data());
  std::abort();
}

// Returns the previous handler so that the caller can put it back later.
FailureHandler setFailureHandler(FailureHandler replacement) {
  FailureHandler previous = std::move(handler());
  handler() = std::move(replacement);
  return previous;
}

void onLargeStack(const std::function<void()>& work) {
  constexpr size_t kStack = size_t{64} << 20;
  pthread_attr_t attributes;
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // Without a thread of that size the work runs here, as it would have.
  if (pthread_attr_init(&attributes) != 0) return work();
  bool started =
      pthread_attr_setstacksize(&attributes, kStack) == 0 &&
      pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return work();
  // Waiting here keeps work, passed by address, alive while the thread uses it.
  pthread_join(thread, nullptr);
}

std::string shown(std::string_view text) {
  constexpr size_t kMost = 300;
  std::string out;
  for (size_t i = 0; i < text.size() && i < kMost; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // The backslash is escaped too, so a literal \x01 differs from the byte 1.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      text::appendHexByte(out, c);
    }
  }
  // The limit counts input bytes: 301 bytes show 300, then ...(301 bytes).
  if (text.size() > kMost) out += "...(" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace fuzz
