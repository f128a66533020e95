/*
 * Captures two stdio streams in memory; the texts are filled in by finish(), which the destructor
 * also calls.
 */
#include "cli/memory_streams.h"

#include <cstdlib>

namespace cli {

MemoryStreams::MemoryStreams() {
  out_.file = open_memstream(&out_.bytes, &out_.size);
  err_.file = open_memstream(&err_.bytes, &err_.size);
  if (out_.file == nullptr || err_.file == nullptr) std::abort();
}

MemoryStreams::~MemoryStreams() {
  finish();
}

void MemoryStreams::Stream::close() {
  if (file == nullptr) return;
  // Closing comes first because it flushes and brings bytes and size up to date.
  std::fclose(file);
  file = nullptr;
  text.assign(bytes, size);
  std::free(bytes);
  bytes = nullptr;
}

void MemoryStreams::finish() {
  out_.close();
  err_.close();
}

}  // namespace cli
