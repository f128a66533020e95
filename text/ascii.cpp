/*
 * Lowers, compares and trims byte strings; case goes through asciiLower alone, so other bytes must
 * match exactly.
 */
#include "text/ascii.h"

namespace text {

std::string asciiLowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view text, std::string_view blanks) {
  const size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  // Some byte is kept here, so the backward search succeeds: " ab " gives 1 and 2, hence length 2.
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

}  // namespace text
