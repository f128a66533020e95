// ASCII text: case and blanks as protocols and the command line define them
// (header names, schemes, host names, trimmed fields), independent of any
// locale. Bytes outside ASCII are left as they are.
#pragma once

#include <string>
#include <string_view>

namespace text {

// The ASCII white space characters: blank, tab, line feed, vertical tab,
// form feed and carriage return.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// text with its ASCII letters in lower case.
std::string asciiLowerCase(std::string_view text);
// Whether a and b are equal when ASCII letters are compared without case.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// text without the characters of `blanks` at either end (ASCII white space
// unless told otherwise, as for HTTP's optional white space: " \t").
std::string_view trim(std::string_view text, std::string_view blanks = kAsciiSpace);

}  // namespace text
