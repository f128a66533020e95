/*
 * Swaps stdout and stderr for memory streams until finish, or else the destructor, restores them
 * and keeps the caught text.
 */
#include "fuzz/captured_output.h"

#include <cstdlib>

namespace fuzz {

CapturedOutput::CapturedOutput() {
  outStream_.saved = stdout;
  errStream_.saved = stderr;
  outStream_.memory = open_memstream(&outStream_.bytes, &outStream_.size);
  errStream_.memory = open_memstream(&errStream_.bytes, &errStream_.size);
  if (!outStream_.memory || !errStream_.memory) std::abort();
  stdout = outStream_.memory;
  stderr = errStream_.memory;
}

CapturedOutput::~CapturedOutput() {
  finish();
}

std::string CapturedOutput::release(Stream& stream, std::FILE*& global) {
  global = stream.saved;
  // Closing flushes the stream and settles bytes and size, so the copy comes after it.
  std::fclose(stream.memory);
  std::string text(stream.bytes, stream.size);
  std::free(stream.bytes);
  return text;
}

void CapturedOutput::finish() {
  // The destructor calls finish again after an explicit call.
  if (finished_) return;
  finished_ = true;
  out_ = release(outStream_, stdout);
  err_ = release(errStream_, stderr);
}

}  // namespace fuzz
