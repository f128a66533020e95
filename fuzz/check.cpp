#include "fuzz/check.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {
namespace {

FailureHandler& handler() {
  static FailureHandler current;
  return current;
}

}  // namespace

void expect(bool ok, std::string_view what) {
  if (ok) return;
  if (handler()) return handler()(what);
  std::fprintf(stderr, "fuzz expectation failed: %.*s\n", static_cast<int>(what.size()),
               what.data());
  std::abort();
}

FailureHandler setFailureHandler(FailureHandler replacement) {
  FailureHandler previous = std::move(handler());
  handler() = std::move(replacement);
  return previous;
}

std::string shown(std::string_view text) {
  constexpr size_t kMost = 300;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size() && i < kMost; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (text.size() > kMost) out += "...(" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace fuzz
