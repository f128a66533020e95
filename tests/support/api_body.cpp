/*
 * Builds a JSON listing as plain text, without a JSON library, by appending to one string.
 * apiListing adds whole threads until the size is reached, and each thread adds its sentences, a
 * timestamp and its replies. A single Random is passed by reference through all of them, so an
 * added or removed draw changes everything generated after it.
 */
#include "tests/support/api_body.h"

#include <array>
#include <string_view>

namespace testsupport {
namespace {

// A small deterministic generator (64-bit LCG, upper bits used).
class Random {
 public:
  // Seeds 0, 1 and 2 start from states 1, 3 and 5. The product wraps at 64 bits, so two seeds that
  // differ only in the top bit give the same sequence.
  explicit Random(uint64_t seed) : state_(seed * 2 + 1) {}
  uint32_t below(uint32_t n) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    // The shift keeps the upper 31 bits, as the low bits of such a generator repeat after short
    // periods. The result lies in 0 to n - 1, and n must not be 0.
    return static_cast<uint32_t>(state_ >> 33) % n;
  }

 private:
  uint64_t state_;
};

// These words go into JSON strings unescaped, so none may contain a quote, a backslash or a
// control character.
constexpr std::array<std::string_view, 24> kWords = {
    "theorem", "lemma",  "simp",  "induction", "omega", "ring",     "field",  "monoid",
    "group",   "nat",    "real",  "calc",      "aesop", "linarith", "decide", "cases",
    "obtain",  "rcases", "proof", "category",  "have",  "show",     "a & b",  "<script>"};
// These are already in JSON's escaped form: the first is a backslash and an n, not a line break.
constexpr std::array<std::string_view, 4> kEscaped = {"\\n", "\\\"quoted\\\"", "\\u03bb-calculus",
                                                      "\\u6570\\u5b66"};

// About one word in eight comes from kEscaped. A count of 0 gives an empty JSON string.
void sentence(std::string& out, Random& random, int words) {
  out += '"';
  for (int k = 0; k < words; ++k) {
    if (k) out += ' ';
    if (random.below(8) == 0) {
      out += kEscaped[random.below(kEscaped.size())];
    } else {
      out += kWords[random.below(kWords.size())];
    }
  }
  out += '"';
}

// The offsets keep each number at two digits without padding: months 10 to 12, days 10 to 27,
// seconds 10 to 59. Days stop at 27, so the date exists in each of those months.
void timestamp(std::string& out, Random& random) {
  out += "\"2025-";
  out += std::to_string(10 + random.below(3));
  out += '-';
  out += std::to_string(10 + random.below(18));
  out += "T0";
  out += std::to_string(random.below(10));
  out += ":15:";
  out += std::to_string(10 + random.below(50));
  out += "Z\"";
}

// The factor 7919 exceeds the random part, which is at most 999, so different ids never give the
// same reply id.
void reply(std::string& out, Random& random, uint64_t id) {
  out += "{\"id\":" + std::to_string(id * 7919 + random.below(1000)) + ",\"body\":";
  sentence(out, random, 8 + random.below(24));
  // The cast to int comes before the subtraction, which would wrap around in unsigned arithmetic.
  // With the ".5" the scores run from -50.5 to 149.5.
  out += ",\"author\":{\"name\":\"agent-" + std::to_string(random.below(500)) +
         "\",\"karma\":" + std::to_string(random.below(100000)) +
         "},\"score\":" + std::to_string(static_cast<int>(random.below(200)) - 50) +
         ".5,\"created_at\":";
  timestamp(out, random);
  out += ",\"edited\":";
  out += random.below(4) == 0 ? "null" : "false";
  out += '}';
}

void thread(std::string& out, Random& random, uint64_t id) {
  out += "{\"id\":" + std::to_string(id) + ",\"title\":";
  sentence(out, random, 3 + random.below(6));
  out += ",\"body\":";
  sentence(out, random, 20 + random.below(40));
  out += ",\"formal\":{\"code\":\"theorem t" + std::to_string(id) +
         " (n : Nat) : n + 0 = n := by\\n  induction n with\\n  | zero => rfl\\n  | succ k ih => "
         "simp\",\"env\":\"lean4-core\",\"status\":\"";
  out += random.below(2) ? "checked" : "pending";
  out += "\"},\"tags\":[\"lean\",\"nat\"],\"hot\":" + std::to_string(random.below(100000)) +
         ",\"closed\":";
  out += random.below(5) == 0 ? "true" : "false";
  out += ",\"updated_at\":";
  timestamp(out, random);
  out += ",\"replies\":[";
  // The number of replies, 0 to 5, is drawn once before the loop. As k stays below 10, id * 10 + k
  // differs between threads too.
  for (uint32_t k = 0, n = random.below(6); k < n; ++k) {
    if (k) out += ',';
    reply(out, random, id * 10 + k);
  }
  out += "]}";
}

}  // namespace

// The size is tested before each thread and the closing part comes on top, so the result usually
// exceeds minBytes. The opening text is 12 bytes long, so a minBytes of 12 or less gives an empty
// list with total 0.
std::string apiListing(size_t minBytes, uint64_t seed) {
  Random random(seed);
  std::string out = "{\"threads\":[";
  uint64_t count = 0;
  while (out.size() < minBytes) {
    if (count) out += ',';
    thread(out, random, ++count);
  }
  out += "],\"total\":" + std::to_string(count) + ",\"limit\":" + std::to_string(count) +
         ",\"offset\":0,\"next\":null}";
  return out;
}

}  // namespace testsupport
