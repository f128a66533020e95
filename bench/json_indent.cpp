// Re-indents one JSON file to standard output the way `klv --text` prints a
// body, so that whole-process timings can set it beside jq and Python.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "json/reindent.h"

namespace {

// A file's bytes: mapped where it is a regular file, so that a large body is
// neither copied nor faulted into fresh memory page by page (in klv the body
// is already in memory when it is re-indented); read otherwise.
class FileText {
 public:
  explicit FileText(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
      size_ = static_cast<size_t>(info.st_size);
      void* map = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (map != MAP_FAILED) mapped_ = static_cast<const char*>(map);
    }
    ok_ = mapped_ || readAll(fd);
    close(fd);
  }
  ~FileText() {
    if (mapped_) munmap(const_cast<char*>(mapped_), size_);
  }
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;

  bool ok() const { return ok_; }
  std::string_view text() const { return mapped_ ? std::string_view(mapped_, size_) : read_; }

 private:
  bool readAll(int fd) {
    char buffer[1 << 16];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) return false;
      if (n == 0) return true;
      read_.append(buffer, static_cast<size_t>(n));
    }
  }
  const char* mapped_ = nullptr;
  size_t size_ = 0;
  std::string read_;
  bool ok_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: json_indent FILE\n");
    return 1;
  }
  FileText file(argv[1]);
  if (!file.ok()) {
    std::fprintf(stderr, "json_indent: cannot read %s\n", argv[1]);
    return 1;
  }
  auto writeOut = [](std::string_view piece) {
    std::fwrite(piece.data(), 1, piece.size(), stdout);
  };
  if (!json::writeIndentedJson(file.text(), writeOut)) {
    std::fprintf(stderr, "json_indent: not one JSON value\n");
    return 1;
  }
  std::fputc('\n', stdout);
  return 0;
}
