// Quoting of texts inside the program's messages: a text between double
// quotes, or a single character between single quotes, with escapes for
// control characters, unprintable characters and bytes that are not UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace text {

// text between double quotes, e.g. "a\"b\n".
std::string quote(std::string_view text);
// One character (the first UTF-8 sequence of c, or its first byte when that is
// not valid UTF-8) between single quotes, e.g. '\''.
std::string quoteChar(std::string_view c);

// Decodes the UTF-8 sequence at the start of s. Returns its length in bytes (0
// for an empty s, 1 when the sequence is not valid UTF-8) and sets valid; cp
// holds the code point only when valid is true.
size_t decodeUtf8(std::string_view s, char32_t& cp, bool& valid);
// Appends the UTF-8 encoding of cp.
void appendUtf8(std::string& out, char32_t cp);
// Whether a valid code point is shown as itself inside quotes.
bool isPrintable(char32_t cp);
// Unicode white space.
bool isSpace(char32_t cp);
// text without trailing white space (Unicode white space included).
std::string_view trimRightSpace(std::string_view text);

}  // namespace text
