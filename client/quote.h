#pragma once

#include <string>
#include <string_view>

namespace client {

// TEXT between double quotes, with a backslash before '"' and '\\', the usual
// C escapes for control characters, \xNN for other control bytes and for bytes
// that are not valid UTF-8, \uNNNN or \UNNNNNNNN for unprintable characters;
// printable characters, non-ASCII ones included, stay as they are. Error texts
// use it to show URLs on one line whatever they hold.
std::string quote(std::string_view text);

}  // namespace client
