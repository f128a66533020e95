/*
 * Finds the commands a mistyped word may have meant and formats them for display. The word and the
 * listed children's names are lower-cased one code point at a time, then compared by edit distance
 * and by prefix; matches keep their registered spelling.
 */
#include "cli/suggest.h"

#include <algorithm>

#include "text/edit_distance.h"
#include "text/utf8.h"

namespace cli {

namespace {

constexpr size_t kMaxDistance = 2;

// Lower case of a code point. Beyond ASCII and Latin-1 only the letters whose
// lower case differs in UTF-8 length are mapped: other non-ASCII letters cost
// the same against a name either way.
char32_t lowerCodePoint(char32_t cp) {
  // One offset serves both ranges: 0x41 becomes 0x61 and 0xc9 becomes 0xe9. 0xd7 is the
  // multiplication sign, which has no lower case.
  if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xc0 && cp <= 0xde && cp != 0xd7)) return cp + 0x20;
  switch (cp) {
    case 0x130:
      return 'i';
    case 0x212a:
      return 'k';
    case 0x212b:
      return 0xe5;
    case 0x2126:
      return 0x3c9;
    case 0x1e9e:
      return 0xdf;
    case 0x23a:
      return 0x2c65;
    case 0x23e:
      return 0x2c66;
    case 0x2c62:
      return 0x26b;
    case 0x2c63:
      return 0x1d7d;
    case 0x2c64:
      return 0x27d;
    case 0x2c6d:
      return 0x251;
    case 0x2c6e:
      return 0x271;
    case 0x2c6f:
      return 0x250;
    case 0x2c70:
      return 0x252;
    case 0x2c7e:
      return 0x23f;
    case 0x2c7f:
      return 0x240;
    case 0xa78d:
      return 0x265;
    case 0xa7aa:
      return 0x266;
    case 0xa7ab:
      return 0x25c;
    case 0xa7ac:
      return 0x261;
    case 0xa7ad:
      return 0x26c;
    case 0xa7ae:
      return 0x26a;
    case 0xa7b0:
      return 0x29e;
    case 0xa7b1:
      return 0x287;
    case 0xa7b2:
      return 0x29d;
    case 0xa7b3:
      return 0xab53;
    default:
      return cp;
  }
}

}  // namespace

std::string lowerCase(std::string_view text) {
  std::string out;
  // Just a first guess at the size: U+023A takes two bytes, but its lower case U+2C65 takes three.
  out.reserve(text.size());
  while (!text.empty()) {
    const text::Utf8Char c = text::decodeUtf8(text);
    if (c.valid) {
      text::appendUtf8(out, lowerCodePoint(c.codePoint));
    } else {
      // Copies a single byte, so c.length must be 1 for invalid input, or bytes would be lost.
      out += text[0];
    }
    text.remove_prefix(c.length);
  }
  return out;
}

std::vector<std::string> suggestCommands(const Cmd& root, std::string_view word) {
  std::vector<std::string> names;
  const std::string typed = lowerCase(word);
  for (const auto& child : root.children()) {
    if (!child->isListed()) continue;
    std::string name = child->name();
    const std::string candidate = lowerCase(name);
    bool close = text::editDistance(typed, candidate, kMaxDistance) <= kMaxDistance;
    // A name shorter than the typed word compares unequal, while an empty word is a prefix of
    // every name.
    bool prefix = candidate.compare(0, typed.size(), typed) == 0;
    // Duplicates are judged by original spelling, so names that differ just in case both stay.
    if ((close || prefix) && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

std::string suggestionBlock(const std::vector<std::string>& names) {
  // Keeps the heading from standing above an empty list.
  if (names.empty()) return {};
  std::string out = "\n\nDid you mean this?\n";
  for (const auto& name : names) out += "\t" + name + "\n";
  return out;
}

}  // namespace cli
