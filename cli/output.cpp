#include "cli/output.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace cli {
namespace {

text::Failure lost(std::string_view what, int error) {
  // A stream can fail without a reason left in errno; it is still an I/O error.
  if (error == 0) error = EIO;
  std::string message = "cannot write ";
  message += what;
  message += " to standard output: ";
  message += std::strerror(error);
  return {std::move(message), error};
}

}  // namespace

text::Result<void> writeAnswer(std::FILE* out, std::string_view text, std::string_view what) {
  errno = 0;
  const size_t written = std::fwrite(text.data(), 1, text.size(), out);
  if (written != text.size()) return lost(what, errno);
  if (std::fflush(out) != 0) return lost(what, errno);
  return {};
}

text::Result<void> finishOutput(std::FILE* out, std::string_view what) {
  // A write that failed earlier left the stream's error mark. Its reason is in
  // errno unless a later call replaced it: this check runs right after the
  // last write of a run, so errno still holds it in practice (else EIO).
  const int earlier = errno;
  errno = 0;
  if (std::fflush(out) != 0) return lost(what, errno);
  if (std::ferror(out)) return lost(what, earlier);
  return {};
}

}  // namespace cli
