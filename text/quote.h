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

// Whether a valid code point is shown as itself inside quotes.
bool isPrintable(char32_t cp);

}  // namespace text
