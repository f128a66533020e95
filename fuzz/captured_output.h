// Standard output and standard error of the code under test, caught in
// memory: the stdio streams are pointed at memory streams for the lifetime
// of a CapturedOutput (glibc lets a program assign stdout and stderr). Only
// writes through stdio are caught; the sanitizers and libFuzzer write to
// the file descriptors, which stay as they are.
#pragma once

#include <cstdio>
#include <string>

namespace fuzz {

class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Puts the real streams back and returns what was written to each.
  void finish();
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  struct Stream {
    std::FILE* saved = nullptr;
    std::FILE* memory = nullptr;
    char* bytes = nullptr;
    size_t size = 0;
  };
  static std::string release(Stream& stream, std::FILE*& global);

  Stream outStream_, errStream_;
  bool finished_ = false;
  std::string out_, err_;
};

}  // namespace fuzz
