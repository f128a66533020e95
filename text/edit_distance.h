// How far apart two words are, for suggesting the word a person meant.
#pragma once

#include <cstddef>
#include <string_view>

namespace text {

// Levenshtein distance over bytes; gives up and returns limit + 1 as soon as
// the distance is known to exceed limit.
size_t editDistance(std::string_view a, std::string_view b, size_t limit);

}  // namespace text
