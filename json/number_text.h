// Numbers as JSON text: the shortest form that reads back as the same double.
#pragma once

#include <cstddef>
#include <string>

namespace json {

// Appends the shortest text that reads back as x: positional for
// 1e-6 <= |x| < 1e21, exponent form (1e+21, 1.5e-7) otherwise.
void appendNumber(std::string& out, double x);

// Room writeNumber needs: 17 digits, 20 zeros, sign, point and exponent.
inline constexpr size_t kNumberRoom = 48;

// Writes appendNumber's text at d, which has kNumberRoom bytes of room, and
// returns the end of what it wrote.
char* writeNumber(char* d, double x);

}  // namespace json
