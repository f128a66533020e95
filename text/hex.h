// Hexadecimal digits, written and read.
#pragma once

#include <string>

namespace text {

inline constexpr char kLowerHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

enum class HexCase { Lower, Upper };

// Appends the two hexadecimal digits of byte ("0a", or "0A" in upper case).
inline void appendHexByte(std::string& out, unsigned char byte, HexCase letters = HexCase::Lower) {
  const char* digits = letters == HexCase::Upper ? kUpperHexDigits : kLowerHexDigits;
  out += digits[byte >> 4];
  out += digits[byte & 0xf];
}

// The value of a hexadecimal digit of either case, or -1 for any other byte.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace text
