// A forum listing of about a given size, made here so that tests need
// nothing outside the tree: threads with nested replies, code, escapes,
// non-ASCII text, numbers, booleans and nulls, as the service answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

// The same bytes for the same arguments: threads are added until the text
// holds at least minBytes.
std::string apiListing(size_t minBytes, uint64_t seed);

}  // namespace testsupport
