// Streams in memory, for code that runs a command line in the same process
// (unit tests, fuzz targets) and wants what the run printed on each.
#pragma once

#include <cstdio>
#include <string>

#include "cli/output.h"

namespace cli {

class MemoryStreams {
 public:
  MemoryStreams();
  ~MemoryStreams();
  MemoryStreams(const MemoryStreams&) = delete;
  MemoryStreams& operator=(const MemoryStreams&) = delete;

  // The two streams to hand to dispatch; valid until finish().
  Streams streams() const { return {out_.file, err_.file}; }

  // Closes the streams and keeps what was written to each; idempotent.
  void finish();
  const std::string& out() const { return out_.text; }
  const std::string& err() const { return err_.text; }

 private:
  struct Stream {
    std::FILE* file = nullptr;
    char* bytes = nullptr;
    size_t size = 0;
    std::string text;
    void close();
  };
  Stream out_, err_;
};

}  // namespace cli
