#include "json/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace json {
namespace {

// Writes the significant digits in positional notation; exponent is the
// power of ten of the first digit.
char* writePositional(char* d, std::string_view digits, int exponent) {
  auto count = static_cast<int>(digits.size());
  if (exponent < 0) {
    *d++ = '0';
    *d++ = '.';
    d = std::fill_n(d, -exponent - 1, '0');
    return std::copy(digits.begin(), digits.end(), d);
  }
  if (count <= exponent + 1) {
    d = std::copy(digits.begin(), digits.end(), d);
    return std::fill_n(d, exponent + 1 - count, '0');
  }
  d = std::copy_n(digits.begin(), exponent + 1, d);
  *d++ = '.';
  return std::copy(digits.begin() + exponent + 1, digits.end(), d);
}

char* writeExponent(char* d, std::string_view digits, int exponent) {
  *d++ = digits[0];
  if (digits.size() > 1) {
    *d++ = '.';
    d = std::copy(digits.begin() + 1, digits.end(), d);
  }
  *d++ = 'e';
  *d++ = exponent < 0 ? '-' : '+';
  return std::to_chars(d, d + 8, exponent < 0 ? -exponent : exponent).ptr;
}

}  // namespace

char* writeNumber(char* d, double x) {
  if (x == 0) {
    if (std::signbit(x)) *d++ = '-';
    *d++ = '0';
    return d;
  }
  // Scientific to_chars gives the shortest round-trip digits: d[.ddd]e±XX,
  // the exponent with at least two digits.
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific).ptr;
  char* p = text;
  if (*p == '-') {
    *d++ = '-';
    ++p;
  }
  const char* e = end - 3;
  while (*e != 'e') --e;
  int exponent = 0;
  for (const char* digit = e + 2; digit < end; ++digit) exponent = exponent * 10 + (*digit - '0');
  if (e[1] == '-') exponent = -exponent;
  // The first digit moves onto the point, so that the digits stand together.
  if (e - p > 1) p[1] = p[0], ++p;
  std::string_view significant(p, static_cast<size_t>(e - p));
  if (exponent >= -6 && exponent < 21) return writePositional(d, significant, exponent);
  return writeExponent(d, significant, exponent);
}

void appendNumber(std::string& out, double x) {
  char text[kNumberRoom];
  out.append(text, writeNumber(text, x));
}

}  // namespace json
