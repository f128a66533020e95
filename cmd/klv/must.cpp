#include "cmd/klv/must.h"

#include <cstdio>
#include <string_view>

#include "json/reindent.h"

namespace klv {
namespace {

void write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// Writes text and one line feed; the line feed is added even when the text
// already ends in one.
void writeLine(std::FILE* stream, std::string_view text) {
  write(stream, text);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

cli::Status must(const client::Result& outcome, bool asText) {
  if (outcome.failure) {
    writeLine(stderr, *outcome.failure);
    return cli::Status::reported();
  }
  if (outcome.failed()) {  // an HTTP status: the body follows the head where it stands
    write(stderr, client::httpErrorHead(outcome.status));
    writeLine(stderr, outcome.body);
    return cli::Status::reported();
  }
  // Re-indented text goes out in pieces as it is produced, so a large body is
  // not held twice.
  auto writeOut = [](std::string_view piece) { write(stdout, piece); };
  if (asText && json::writeIndentedJson(outcome.body, writeOut)) {
    writeLine(stdout, "");
    return cli::Status::ok();
  }
  writeLine(stdout, outcome.body);
  return cli::Status::ok();
}

}  // namespace klv
